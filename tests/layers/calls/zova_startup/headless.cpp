// The start-up code calls the headless backend below it: links.
#include <memory>

namespace win16 {
class Backend;
std::unique_ptr<Backend> MakeDefaultBackend();
} // namespace win16

void* volatile called = reinterpret_cast<void*>(&win16::MakeDefaultBackend);

int main() {
    return called != nullptr ? 0 : 1;
}
