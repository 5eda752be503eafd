# A kernel that a time daemon keeps synchronised: no call, status 13, the
# unit not failed.  With the maximum error over the bound (a daemon that
# stopped long ago), a call.  Leaves the kernel's clock unsynchronised.
vm_checks+=(check_synchronised)

check_synchronised() {
  local before result
  vm_quiet
  vm_run adjtimex --status 0 --maxerror 1000 >/dev/null
  before=$(stat -c %s "$vm_line_log")
  vm_service_start
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 5) \
    check "synchronised (maximum error 1 ms): no call, status 13, not failed (result, status: ${result% *})" \
    test "${result% *} $(stat -c %s "$vm_line_log")" = "success 13 $before"
  vm_run adjtimex --status 0 --maxerror 2000000 >/dev/null
  vm_service_start
  result=$(vm_service_result)
  VM_DETAIL=$(vm_run journalctl -b -u tkz98.service -o cat -n 5) \
    check "synchronised but a maximum error of 2 s: a call (result, status: ${result% *})" \
    test "${result% *}" = "success 0"
  vm_unsynchronise
}
