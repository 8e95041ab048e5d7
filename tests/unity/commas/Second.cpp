// Names a constant of its own that has the spelling of the first source's second one.
namespace other {
namespace {
constexpr int SECOND_LIMIT = 3;
}  // namespace

int second() { return SECOND_LIMIT; }
}  // namespace other
