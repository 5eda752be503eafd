#!/bin/bash
# Makes the tree that mmdebstrap laid out into the test's machine:
#   customize.sh ROOT GUEST_DIR
# The root file system is the whole disk; the time zone is Tokyo's, so
# that a hardware clock kept in local time differs from UTC; the journal
# is kept across reboots; the agent starts at boot.  (The machine's id is
# given on the kernel's command line.)
set -euo pipefail
root=$1
guest=$2
echo tkzvm >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 tkzvm\n' >"$root/etc/hosts"
printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n' >"$root/etc/fstab"
ln -sf /usr/share/zoneinfo/Asia/Tokyo "$root/etc/localtime"
echo Asia/Tokyo >"$root/etc/timezone"
mkdir -p "$root/var/log/journal"
install -m 0755 "$guest/agent.sh" "$root/usr/local/sbin/tkz-vm-agent"
install -m 0644 "$guest/tkz-vm-agent.service" "$root/etc/systemd/system/tkz-vm-agent.service"
mkdir -p "$root/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/tkz-vm-agent.service "$root/etc/systemd/system/multi-user.target.wants/"
# No login prompt on the console, which is a log file.
ln -sf /dev/null "$root/etc/systemd/system/serial-getty@ttyS0.service"
rm -f "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*_Packages
