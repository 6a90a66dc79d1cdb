// Random bytes on Windows: the system's preferred generator.
#include "platform/random_api.h"

#include <windows.h>
#include <bcrypt.h>

bool random_bytes(unsigned char* out, std::size_t size) {
    return BCryptGenRandom(nullptr, out, static_cast<ULONG>(size),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}
