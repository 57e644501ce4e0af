// base calls the display contract above it: fails to link.
namespace win16 {
class Backend;
Backend* InstalledBackend();
} // namespace win16

int main() {
    return win16::InstalledBackend() != nullptr ? 1 : 0;
}
