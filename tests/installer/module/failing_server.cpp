// A library with a registration export that fails and no unregistration export, for the tests of
// the installer's library registration.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
    return int32_t(0x80004005); // E_FAIL
}
