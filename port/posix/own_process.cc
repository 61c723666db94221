/*
 * Holds a descriptor for the calling process where pidfd_open exists, leaving value_ unchanged if
 * that fails, and closes it on destruction.
 */
#include "port/own_process.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

OwnProcessHandle::OwnProcessHandle() {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, ::getpid(), 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    value_ = fd;
  }
#endif
}

OwnProcessHandle::~OwnProcessHandle() {
  if (value_ >= 0) ::close(static_cast<int>(value_));
}

}  // namespace os
