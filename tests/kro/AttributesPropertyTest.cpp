/*
 * Checks how a property that holds an attributes object reports changes made inside that object,
 * and how its watch on the object begins and ends. A small model owns one such property, and
 * recorders count the change events that reach the property and the model. The tests edit,
 * replace, share and outlive the held object, then compare event counts and the object's own
 * listener count, so a leftover or doubled watch shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include "kro/attributes/Attributes.h"
#include "kro/attributes/AttributesModelProperty.h"
#include "support/TestModels.h"

namespace {

using kro::AttributesModel;
using kro::FillAttributes;
using testing_support::Recorder;
using vorn::AbstractProperty;

/// A model holding one fill object, as the diagram models hold theirs.
class Swatch : public kro::KROModel {
public:
  static std::shared_ptr<Swatch> create() { return make<Swatch>(); }

  // The style chain belongs to the property, which hands it to the object it holds, later
  // replacements included.
  kro::AttributesModelProperty<std::shared_ptr<FillAttributes>> fill{this, FillAttributes::create(),
                                                                     AttributesModel::createStyleChain({26})};

protected:
  Swatch() = default;
};

struct AttributesProperties : testing::Test {
  std::shared_ptr<Swatch> swatch = Swatch::create();
  std::shared_ptr<Recorder> onProperty = Recorder::create();
  std::shared_ptr<Recorder> onModel = Recorder::create();

  // The recorders attach after the model is built, so setting up the first fill object adds
  // nothing to their counts.
  void SetUp() override {
    onProperty->listenTo(swatch->fill, AbstractProperty::CHANGE_EVENT);
    onModel->listenTo(*swatch, AbstractProperty::CHANGE_EVENT);
  }

  using ObjectChange = vorn::PropertyChangeEvent<std::shared_ptr<FillAttributes>>;
};

TEST_F(AttributesProperties, AChangeInsideTheObjectIsOneChangeOfTheProperty) {
  auto object = swatch->fill.get();
  EXPECT_EQ(*object->getStyleChain(), std::vector<std::int32_t>{26});
  // Marked first so that the check below can see the edit clear the mark.
  swatch->fill.markOverride();
  object->color = 0xFF00FF00u;

  ASSERT_EQ(onProperty->count(), 1u);
  auto event = onProperty->last<ObjectChange>();
  ASSERT_TRUE(event);
  // Old and new are the same pointer, because only the object's contents changed.
  EXPECT_EQ(event->getOldValue(), object);
  EXPECT_EQ(event->getNewValue(), object);
  EXPECT_EQ(event->getOriginalSource(), &swatch->fill);
  EXPECT_FALSE(swatch->fill.isOverrideMarked());
  EXPECT_EQ(onModel->count(), 1u);
}

TEST_F(AttributesProperties, AReplacementIsWatchedAndTheOldObjectNoLonger) {
  auto old = swatch->fill.get();
  auto replacement = FillAttributes::create();
  swatch->fill = replacement;
  ASSERT_EQ(onProperty->count(), 1u);
  EXPECT_TRUE((onProperty->last<vorn::PropertyChangeEvent<std::shared_ptr<vorn::PropertyOwner>>>()));
  EXPECT_EQ(*replacement->getStyleChain(), std::vector<std::int32_t>{26});

  old->color = 1;
  EXPECT_EQ(onProperty->count(), 1u);
  replacement->color = 2;
  EXPECT_EQ(onProperty->count(), 2u);

  swatch->fill = replacement;  // the same object again: still watched once
  replacement->color = 3;
  // One more than before: assigning the same object raised no event, and a doubled watch would
  // have given 4.
  EXPECT_EQ(onProperty->count(), 3u);
  EXPECT_EQ(replacement->getEventListenerCount(AbstractProperty::CHANGE_EVENT), 1u);
}

TEST_F(AttributesProperties, AnObjectThatOutlivesItsModelForgetsTheWatch) {
  auto object = swatch->fill.get();
  swatch.reset();
  EXPECT_EQ(object->getEventListenerCount(AbstractProperty::CHANGE_EVENT), 0u);
  object->color = 1;  // nothing left to tell
}

// One object that two models hold is watched by each: either letting it go (for another,
// for none, or by going itself) leaves the other's watch in place.
TEST_F(AttributesProperties, AnObjectHeldByTwoModelsKeepsTheWatchOfTheOneThatHoldsIt) {
  auto shared = swatch->fill.get();
  auto other = Swatch::create();
  auto onOther = Recorder::create();
  onOther->listenTo(other->fill, AbstractProperty::CHANGE_EVENT);
  other->fill = shared;
  EXPECT_EQ(shared->getEventListenerCount(AbstractProperty::CHANGE_EVENT), 2u);

  other->fill = nullptr;
  EXPECT_EQ(other->fill.get(), nullptr);
  // Counted after the clearing, which may itself be heard, so only the edit that follows is
  // measured.
  const std::size_t heardByOther = onOther->count();
  shared->color = 1;
  EXPECT_EQ(onProperty->count(), 1u);
  EXPECT_EQ(onOther->count(), heardByOther);

  other->fill = shared;
  // Here the model goes while still holding the object, so its destruction must remove its own
  // watch and take the listeners from 2 to 1.
  other.reset();
  EXPECT_EQ(shared->getEventListenerCount(AbstractProperty::CHANGE_EVENT), 1u);
  shared->color = 2;
  EXPECT_EQ(onProperty->count(), 2u);
}

}  // namespace
