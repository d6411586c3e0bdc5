#include "hardware/hardware/timecode/timecode_device.h"

namespace Hardware::Timecode {

Device::Device(TimecodeType type, QObject* parent) : QObject(parent), m_type(type) {}

} // namespace Hardware::Timecode
