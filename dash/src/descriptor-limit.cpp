// The soft limit of open descriptors, raised within the hard one.
#include "descriptor-limit.h"

#include <sys/resource.h>

namespace dash {

size_t raiseDescriptorLimit(size_t needed, std::string &note) {
  note.clear();
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return needed;  // nothing to go by
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    const rlim_t before = limit.rlim_cur;
    // With a soft limit of 1024, a hard one of 4096 and 5000 needed, this asks for 4096, since an
    // unprivileged process cannot go above its hard limit.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= needed
                         ? static_cast<rlim_t>(needed)
                         : limit.rlim_max;
    // On failure the old value is put back, so the note and the result tell the limit really in
    // force. It is below the need, so the second note replaces the first.
    if (limit.rlim_cur > before && setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
    note = "open descriptors: raised the limit from " + std::to_string(before) + " to " +
           std::to_string(limit.rlim_cur);
    if (limit.rlim_cur < needed) {
      note = "open descriptors: the limit is " + std::to_string(limit.rlim_cur) + ", below the " +
             std::to_string(needed) + " the server may need";
    }
  }
  return limit.rlim_cur == RLIM_INFINITY ? needed : static_cast<size_t>(limit.rlim_cur);
}

}  // namespace dash
