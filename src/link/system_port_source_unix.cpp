/*
 * Makes sysfs, read at its default root, the system's source of serial ports.
 */
#include <memory>

#include "link/port_source.h"
#include "link/sysfs_port_source.h"

namespace vq {

std::unique_ptr<PortSource> MakeSystemPortSource() { return std::make_unique<SysfsPortSource>(); }

}  // namespace vq
