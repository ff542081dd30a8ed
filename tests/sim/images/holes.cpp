// Probe image of the memory map's holes: main touches three blocks the
// simulator does not model (CAN1, the Ethernet MAC, SDIO), each twice, then idles. On
// the board each warns once and reads 0; with --strict the first access is
// a bus fault (HardFault: the image enables no BusFault handler).
#include <stdint.h>

namespace {
inline volatile uint32_t &reg(uint32_t a) { return *reinterpret_cast<volatile uint32_t *>(a); }
constexpr uint32_t kCan1Msr = 0x40006404, kEthMacffr = 0x40028004, kSdioPower = 0x40012C00;
}  // namespace

extern "C" {
volatile uint32_t g_seen;

int main() {
  for (int pass = 0; pass < 2; ++pass) {
    g_seen = g_seen + reg(kCan1Msr);
    reg(kEthMacffr) = 0x0F7D0F7Du;
    g_seen = g_seen + reg(kSdioPower);
  }
  return 0;
}
}
