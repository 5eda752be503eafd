// Measures the hardware clock against the system clock at the hardware
// clock's own second edges, as an administrator's tool would: waits for
// the update interrupt that the clock raises when its seconds change,
// reads the system clock at once, then the hardware clock's new time, and
// prints the system time minus the hardware clock's in milliseconds, one
// line an edge.  Where the driver gives no update interrupt, the clock is
// read every millisecond until its seconds change.
//
//   rtcedge DEVICE utc|local COUNT
//
// The hardware clock keeps UTC or the local time of TZ (/etc/localtime).
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static double seconds_of(const struct timespec* t) { return (double)t->tv_sec + (double)t->tv_nsec / 1e9; }

static int read_time(int fd, int local, time_t* out) {
  struct rtc_time rtc;
  memset(&rtc, 0, sizeof rtc);
  if (ioctl(fd, RTC_RD_TIME, &rtc) != 0) return -1;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_sec = rtc.tm_sec;
  tm.tm_min = rtc.tm_min;
  tm.tm_hour = rtc.tm_hour;
  tm.tm_mday = rtc.tm_mday;
  tm.tm_mon = rtc.tm_mon;
  tm.tm_year = rtc.tm_year;
  tm.tm_isdst = -1;
  *out = local ? mktime(&tm) : timegm(&tm);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[2], "utc") != 0 && strcmp(argv[2], "local") != 0)) {
    fprintf(stderr, "usage: rtcedge DEVICE utc|local COUNT\n");
    return 2;
  }
  const int local = strcmp(argv[2], "local") == 0;
  const int count = atoi(argv[3]);
  tzset();
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    fprintf(stderr, "rtcedge: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  const int interrupts = ioctl(fd, RTC_UIE_ON, 0) == 0;
  for (int i = 0; i < count; ++i) {
    struct timespec now;
    time_t rtc = 0;
    if (interrupts) {
      unsigned long data = 0;
      if (read(fd, &data, sizeof data) != (ssize_t)sizeof data) {
        fprintf(stderr, "rtcedge: update interrupt: %s\n", strerror(errno));
        return 1;
      }
      clock_gettime(CLOCK_REALTIME, &now);
    } else {
      time_t before = 0;
      if (read_time(fd, local, &before) != 0) break;
      do {
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
        clock_gettime(CLOCK_REALTIME, &now);
        if (read_time(fd, local, &rtc) != 0) break;
      } while (rtc == before);
    }
    if (read_time(fd, local, &rtc) != 0) {
      fprintf(stderr, "rtcedge: RTC_RD_TIME: %s\n", strerror(errno));
      return 1;
    }
    printf("%.3f\n", (seconds_of(&now) - (double)rtc) * 1000.0);
    fflush(stdout);
  }
  if (interrupts) ioctl(fd, RTC_UIE_OFF, 0);
  close(fd);
  return 0;
}
