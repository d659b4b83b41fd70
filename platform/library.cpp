// Keeps the platform library non-empty whatever else it holds.
namespace platform {
const char* LibraryName() { return "platform"; }
}
