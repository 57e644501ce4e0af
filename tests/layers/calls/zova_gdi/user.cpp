// gdi calls user above it: fails to link.
namespace win16 {
void TopLevelsChanged();
} // namespace win16

int main() {
    win16::TopLevelsChanged();
    return 0;
}
