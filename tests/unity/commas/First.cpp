// Keeps two constants of one declaration to itself.
namespace {
constexpr int FIRST_LIMIT = 1, SECOND_LIMIT = 2;
}  // namespace

int first() { return FIRST_LIMIT + SECOND_LIMIT; }
