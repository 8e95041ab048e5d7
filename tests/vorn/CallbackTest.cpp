/*
 * Checks callbacks that bind a method to a target: which of them compare equal, and what is left
 * of one when its target or owner dies. The tests reset the shared pointers a callback was made
 * from and then question the callback again, while counters in the targets show whether a call got
 * through. A reset has to be the end of the target, so a callback that kept its target alive would
 * fail here too.
 */
#include <gtest/gtest.h>

#include "support/TestModels.h"
#include "vorn/events/Callbacks.h"

namespace {

struct Target {
  void a(std::shared_ptr<vorn::PortableEvent>) { ++calls; }
  void b(std::shared_ptr<vorn::PortableEvent>) { ++calls; }
  void tick() { ++calls; }
  int calls = 0;
};
// Has a method with the name and signature of Target::a, so that only the class tells the two
// callbacks apart.
struct OtherTarget {
  void a(std::shared_ptr<vorn::PortableEvent>) {}
};

using TargetCallback = vorn::EventCallback<Target>;

TEST(EventCallbacks, EqualityFollowsTargetAndMethod) {
  auto one = std::make_shared<Target>(), two = std::make_shared<Target>();
  auto other = std::make_shared<OtherTarget>();
  auto c = TargetCallback::create(one, &Target::a);

  EXPECT_TRUE(c->isEqual(*c));
  EXPECT_TRUE(c->isEqual(*TargetCallback::create(one, &Target::a)));
  EXPECT_FALSE(c->isEqual(*TargetCallback::create(one, &Target::b)));
  EXPECT_FALSE(c->isEqual(*TargetCallback::create(two, &Target::a)));
  // Asked from both sides, because the callbacks are different instantiations of the template and
  // each has to turn the other down.
  auto foreign = vorn::EventCallback<OtherTarget>::create(other, &OtherTarget::a);
  EXPECT_FALSE(c->isEqual(*foreign));
  EXPECT_FALSE(foreign->isEqual(*c));
}

TEST(EventCallbacks, DeadTargetsAreEqualToEachOtherOnly) {
  auto one = std::make_shared<Target>(), two = std::make_shared<Target>(), live = std::make_shared<Target>();
  auto first = TargetCallback::create(one, &Target::a), second = TargetCallback::create(two, &Target::a);
  one.reset();
  // One dead target is not enough: first has lost its target while second still has a live one.
  EXPECT_FALSE(first->isEqual(*second));
  two.reset();
  EXPECT_TRUE(first->isEqual(*second));
  EXPECT_TRUE(first->isEqual(*first));
  EXPECT_FALSE(first->isEqual(*TargetCallback::create(live, &Target::a)));
}

TEST(EventCallbacks, ExpiredCallbackDoesNothingAndHasNoListener) {
  auto target = std::make_shared<Target>();
  auto c = TargetCallback::create(target, &Target::a);
  EXPECT_EQ(c->getListener(), target.get());
  c->invoke(nullptr);
  EXPECT_EQ(target->calls, 1);

  target.reset();
  EXPECT_TRUE(c->isExpired());
  EXPECT_EQ(c->getListener(), nullptr);
  // With the target gone there is no counter left to read. The call only has to return without
  // reaching for the object.
  c->invoke(nullptr);

  auto fromEmpty = TargetCallback::create(nullptr, &Target::a);
  EXPECT_TRUE(fromEmpty->isExpired());
  EXPECT_EQ(fromEmpty->getListener(), nullptr);
}

struct Probe : vorn::Property<int> {
  using Property::Property;
  void onEvent(std::shared_ptr<vorn::PortableEvent>) { ++calls; }
  void onOther(std::shared_ptr<vorn::PortableEvent>) {}
  int calls = 0;
};
struct ProbeOwner : vorn::BaseModel {
  Probe probe{this};
};

TEST(PropertyCallbacks, KnownByTheirPropertyAndSilentOnceTheOwnerDies) {
  // The three owners play different parts: holder contains the probe, owner only decides how long
  // the callback stays valid, and stranger supplies a different owner and a different probe.
  auto holder = std::make_shared<ProbeOwner>();
  auto owner = std::make_shared<ProbeOwner>();
  auto stranger = std::make_shared<ProbeOwner>();
  using Callback = vorn::PropertyCallback<Probe>;
  auto c = Callback::create(&holder->probe, owner, &Probe::onEvent);

  // Equality ignores the owner: the same property and method are one listener.
  EXPECT_TRUE(c->isEqual(*Callback::create(&holder->probe, stranger, &Probe::onEvent)));
  EXPECT_FALSE(c->isEqual(*Callback::create(&holder->probe, owner, &Probe::onOther)));
  EXPECT_FALSE(c->isEqual(*Callback::create(&stranger->probe, owner, &Probe::onEvent)));
  EXPECT_EQ(c->getListener(), &holder->probe);

  c->invoke(nullptr);
  EXPECT_EQ(holder->probe.calls, 1);
  // The probe lives on inside holder, yet the callback falls silent and calls stays at 1.
  // getListener still gives the probe's address, where an EventCallback with a dead target gives
  // null.
  owner.reset();
  EXPECT_TRUE(c->isExpired());
  EXPECT_EQ(c->getListener(), &holder->probe);
  c->invoke(nullptr);
  EXPECT_EQ(holder->probe.calls, 1);
}

TEST(PlainCallbacks, ValidWhileTheTargetLives) {
  auto target = std::make_shared<Target>();
  auto c = vorn::Callback<Target>::create(target, &Target::tick);
  c->invoke();
  EXPECT_TRUE(c->isValid());
  EXPECT_EQ(target->calls, 1);
  target.reset();
  EXPECT_FALSE(c->isValid());
  c->invoke();
}

}  // namespace
