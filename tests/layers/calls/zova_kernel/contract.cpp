// kernel calls the display contract below it: links.
namespace win16 {
class Backend;
Backend* InstalledBackend();
} // namespace win16

int main() {
    return win16::InstalledBackend() != nullptr ? 1 : 0;
}
