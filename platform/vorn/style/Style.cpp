/*
 * Keeps a style's bundles, series bundles and element names in its own containers, and answers
 * lookups from them. Bundle and series lookups stop at this style, while a name lookup climbs the
 * parent chain. Each setter here bumps the process-wide revision, even if the stored value ends up
 * the same, so values resolved earlier count as stale.
 */
#include "vorn/style/Style.h"

namespace vorn {

namespace {

constexpr unsigned DEFAULT_FILL_COLOR = 0xFFFFFFFFu;
constexpr unsigned DEFAULT_LINE_COLOR = 0xFF000000u;
constexpr unsigned DEFAULT_TEXT_COLOR = 0xFF000000u;
constexpr unsigned DEFAULT_RAMP_START = 0xFF2B83BAu;
constexpr unsigned DEFAULT_RAMP_END = 0xFFD7191Cu;
constexpr unsigned DEFAULT_LINE_THICKNESS = 1;
constexpr float DEFAULT_FONT_POINTS = 10.0f;
constexpr const char* DEFAULT_FONT_NAME = "Sans";

// Fills the bundle through the ordinary setters, so the first call of `getSharedInstance` raises
// the revision too.
std::shared_ptr<Style> makeSharedStyle() {
  auto style = Style::create();
  auto defaults = AttributeBundle::create();
  defaults->setUnsignedAttribute(AttributeNames::FILL_COLOR, DEFAULT_FILL_COLOR);
  defaults->setFloatAttribute(AttributeNames::TRANSPARENCY, 0.0f);
  defaults->setUnsignedAttribute(AttributeNames::LINE_COLOR, DEFAULT_LINE_COLOR);
  defaults->setUnsignedAttribute(AttributeNames::LINE_THICKNESS, DEFAULT_LINE_THICKNESS);
  defaults->setUnsignedAttribute(AttributeNames::LINE_STYLE, LineStyle::SOLID);
  defaults->setFloatAttribute(AttributeNames::LINE_TRANSPARENCY, 0.0f);
  defaults->setUnsignedAttribute(AttributeNames::TEXT_COLOR, DEFAULT_TEXT_COLOR);
  defaults->setStringAttribute(AttributeNames::FONT_NAME, makeText(DEFAULT_FONT_NAME));
  defaults->setDimensionAttribute(AttributeNames::FONT_SIZE,
                                  Dimension::create(DEFAULT_FONT_POINTS, Dimension::Unit::POINTS));
  defaults->setUnsignedAttribute(AttributeNames::FONT_STYLE, FontStyle::NORMAL);
  defaults->setUnsignedAttribute(AttributeNames::FONT_WEIGHT, FontWeight::NORMAL);
  defaults->setUnsignedAttribute(AttributeNames::START_COLOR, DEFAULT_RAMP_START);
  defaults->setUnsignedAttribute(AttributeNames::END_COLOR, DEFAULT_RAMP_END);
  defaults->setUnsignedAttribute(AttributeNames::RENDERING_MODE, 0);
  style->setAttributeBundleForId(0, std::move(defaults));
  return style;
}

}  // namespace

std::shared_ptr<Style> Style::create(std::shared_ptr<const Style> parent) {
  return std::make_shared<Style>(std::move(parent));
}

const std::shared_ptr<Style>& Style::getSharedInstance() {
  // Built on the first call and kept until the process ends; callers get a reference to this one
  // handle, so reading it touches no reference count.
  static const std::shared_ptr<Style> shared = makeSharedStyle();
  return shared;
}

std::shared_ptr<AttributeBundle> Style::getAttributeBundleForId(int id) const {
  auto it = bundles_.find(id);
  return it == bundles_.end() ? nullptr : it->second;
}

// The pointer is borrowed: replacing or erasing the element's bundle can destroy it, so don't keep
// it across a setter call.
const AttributeBundle* Style::findAttributeBundleForId(int id) const {
  auto it = bundles_.find(id);
  return it == bundles_.end() ? nullptr : it->second.get();
}

void Style::setAttributeBundleForId(int id, std::shared_ptr<AttributeBundle> bundle) {
  bumpRevision();
  // An empty handle erases the entry instead of being stored, so an id found in the map always has
  // a bundle.
  if (bundle)
    bundles_[id] = std::move(bundle);
  else
    bundles_.erase(id);
}

std::shared_ptr<AttributeBundle> Style::getGraphDataStyle(std::size_t index) const {
  return index < graphDataStyles_.size() ? graphDataStyles_[index] : nullptr;
}

const AttributeBundle* Style::findGraphDataStyle(std::size_t index) const {
  return index < graphDataStyles_.size() ? graphDataStyles_[index].get() : nullptr;
}

void Style::addGraphDataStyle(std::shared_ptr<AttributeBundle> bundle) {
  bumpRevision();
  // The position is the series index: the third bundle added answers to index 2. An empty handle
  // is stored too and takes up an index.
  graphDataStyles_.push_back(std::move(bundle));
}

void Style::setElementIdForName(std::string name, int id) {
  bumpRevision();
  elementNames_[std::move(name)] = id;
}

int Style::getElementIdForName(std::string_view name) const {
  // The nearest style wins, so a child's name hides the same name in its parent. Raw pointers
  // suffice because each style holds its parent's handle.
  for (const Style* style = this; style != nullptr; style = style->parent_.get()) {
    auto it = style->elementNames_.find(name);
    if (it != style->elementNames_.end()) return it->second;
  }
  // A name registered with id 0 gives this same answer.
  return 0;
}

// Constant-initialised, so it is ready before any dynamic initialiser can create or change a
// style.
std::atomic<std::uint64_t> Style::revision_{0};

}  // namespace vorn
