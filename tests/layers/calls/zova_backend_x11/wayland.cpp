// The X11 backend calls the Wayland backend beside it: fails to link.
#include <memory>
#include <string>

namespace win16 {
class Backend;
std::unique_ptr<Backend> OpenWaylandBackend(std::string& why);
} // namespace win16

// The call's target, kept: the returned type is not complete here.
void* volatile called = reinterpret_cast<void*>(&win16::OpenWaylandBackend);

int main() {
    return called != nullptr ? 0 : 1;
}
