#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/Export.h"
#include "vorn/events/Wrappable.h"
#include "vorn/text/Text.h"

namespace vorn {

/// How bad a warning is.
namespace WarningLevel {
enum type : int {
  /// The operation went through, with a remark.
  REMARK = 0,
  /// The operation failed.
  FAILURE = 1,
  /// The operation failed and should not simply be tried again.
  SEVERE_FAILURE = 2,
};
}  // namespace WarningLevel

/// What a library reports when an operation did not simply succeed: a type, a level and
/// a text for the user, with further texts that the type may define.
///
/// Warning types are integers given out by name (`getWarningTypeForName`), the same id
/// for the same name in the whole process, so each library registers its own types at
/// start-up ("TransportWarning::TIMEOUT") without a shared list. A warning is a value:
/// made once, then only read, so any thread may read one and copies are cheap.
class VORN_EXPORT Warning : public virtual Wrappable {
public:
  /// The id of the warning type called `name`: the same name always gives the same id, a
  /// new name the next free one, from 1 up (0 is no type). Thread-safe; usable during
  /// static initialisation.
  static int getWarningTypeForName(std::string_view name);
  /// The name an id was given for; an empty string for an id never given out.
  static std::string getWarningTypeName(int type);

  Warning(int type, WarningLevel::type level, Text message, std::vector<Text> details = {})
      : type_(type), level_(level), message_(std::move(message)), details_(std::move(details)) {}
  Warning(const Warning&) = default;
  Warning& operator=(const Warning&) = default;
  ~Warning() override = default;

  int getWarningType() const { return type_; }
  WarningLevel::type getLevel() const { return level_; }
  /// The text for the user; empty when the type has none.
  const Text& getMessage() const { return message_; }
  const std::vector<Text>& getDetails() const { return details_; }

  unsigned getWrapperTypeId() const override { return WrapperTypeId::WARNING; }

protected:
  Warning() = default;

private:
  int type_ = 0;
  WarningLevel::type level_ = WarningLevel::REMARK;
  Text message_;
  std::vector<Text> details_;
};

}  // namespace vorn
