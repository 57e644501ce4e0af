// kernel calls gdi above it: fails to link.
namespace win16 {
void ResetScreen();
} // namespace win16

int main() {
    win16::ResetScreen();
    return 0;
}
