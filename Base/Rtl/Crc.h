// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the checksum of stored content.
#pragma once

#include "Base/Os/OsTypes.h"

// Pass 0 to start and the previous result to continue; the CRC of zero bytes is 0.
u32 CrcCompute(u32 crc, const void *data, unsigned bytes);
