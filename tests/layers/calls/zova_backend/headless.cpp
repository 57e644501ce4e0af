// The contract calls a backend, which lies above it: fails to link.
#include <memory>

namespace win16 {
class Backend;
std::unique_ptr<Backend> MakeDefaultBackend();
} // namespace win16

// The call's target, kept: the returned type is not complete here.
void* volatile called = reinterpret_cast<void*>(&win16::MakeDefaultBackend);

int main() {
    return called != nullptr ? 0 : 1;
}
