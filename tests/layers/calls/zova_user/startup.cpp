// user calls the start-up code above it: fails to link.
namespace win16host {
bool IsSaverStart(const char* commandLine);
} // namespace win16host

int main() {
    return win16host::IsSaverStart("/s") ? 0 : 1;
}
