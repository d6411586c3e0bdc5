#include "zubnet/udpstream/zubnet_udpstream.h"

#include "zubnet/framework/zubnet.h"

namespace ZubNet {

UdpStream::UdpStream() : m_framework(*Get()) {}

} // namespace ZubNet
