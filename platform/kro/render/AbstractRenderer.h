#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kro/Export.h"
#include "kro/data/DataSource.h"
#include "kro/model/RendererModel.h"
#include "kro/render/ControllerOperations.h"
#include "kro/render/KROGestureHandler.h"
#include "plavex/DisplayList.h"
#include "vorn/events/EventDispatcher.h"
#include "vornui/Animation.h"
#include "vornui/Gestures.h"

namespace kro {

/// A rectangle in diagram or screen space: origin corner and size.
struct KRO_EXPORT Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

/// The seam between the framework and whatever draws a model.
///
/// A model makes its renderer (`RendererModel::createRenderer`); the framework then binds
/// the renderer to the model and hands it a data source. The renderer holds both; neither
/// holds the renderer. Renderers are made by their class's static `create` and held by
/// shared handle. Main thread only.
///
/// The update cycle: changes mark one of three phases invalid, and `validateNow` runs the
/// invalid ones in this order, as docs/diagram-rendering.md explains:
/// 1. the data commit (`commitDataSource`): rows become items;
/// 2. the layout commit (`commitProperties`): the items are laid out;
/// 3. the display update (`updateDisplayList`): the items are drawn into the display list.
/// A phase that a phase before it marks (a data commit marks the layout) is run in the
/// same call; a phase that invalidates itself again runs again at the next call.
///
/// Gestures: the host hands the view's raw touches to `handleTouches`; the renderer's
/// recogniser turns them into gestures and its own `handleTap`, `handlePan` and
/// `handlePinch` dispatch each to the controllers that `installKROGestureHandlers` gives
/// (asked once, at the first gesture after the model was set): a gesture that begins (and
/// every tap) goes to the first controller that accepts it, and its later events to the
/// same controller until it ends. Nothing is validated here; the host calls
/// `validateNow` after the touches it hands in, as after any other change.
class KRO_EXPORT AbstractRenderer : public vorn::EventDispatcher,
                                    public virtual ControllerOperations,
                                    public virtual vornui::GestureHandler,
                                    public std::enable_shared_from_this<AbstractRenderer> {
public:
  const std::shared_ptr<RendererModel>& getRendererModel() const { return rendererModel_; }
  /// Draws `model`: the data is committed again and the controllers are installed afresh
  /// at the next gesture. A pan or pinch under way ends, before the new model is kept, with
  /// the controller that took it (`KROGestureHandler::gestureAbandoned`); its later events
  /// go to no controller.
  virtual void setRendererModel(std::shared_ptr<RendererModel> model) {
    forgetGestureHandlers();
    rendererModel_ = std::move(model);
    invalidateDataSource();
  }

  const std::shared_ptr<DataSource>& getDataSource() const { return dataSource_; }
  virtual void setDataSource(std::shared_ptr<DataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    invalidateDataSource();
  }
  bool isValidDataSource() const { return dataSource_ != nullptr; }

  /// The editor of the display list the renderer draws into; made with the renderer.
  const std::shared_ptr<plavex::DisplayListEditor>& getDisplayListEditor() const { return editor_; }
  void setDisplayListEditor(std::shared_ptr<plavex::DisplayListEditor> editor) {
    editor_ = std::move(editor);
    invalidateDisplayList();
  }

  /// The frame of the view on screen; a resize calls `onResize`.
  Rect getGlobalBounds() const { return globalBounds_; }
  void setGlobalBounds(Rect bounds) {
    globalBounds_ = bounds;
    onResize();
  }

  void invalidateDataSource() { dataDirty_ = true; }
  void invalidateProperties() { propertiesDirty_ = true; }
  void invalidateDisplayList() { displayDirty_ = true; }
  bool isValid() const { return !dataDirty_ && !propertiesDirty_ && !displayDirty_; }

  /// Runs the invalid phases, in order (above). When a transition was scheduled and the
  /// display update animated the view, the animation starts on the driver (or jumps to
  /// its end without one); each of its frames marks the frame buffer invalid.
  void validateNow();

  /// The next display update animates the view change over `transition`.
  void scheduleTransition(const vornui::Transition& transition) {
    transition_ = transition;
    transitionAnimation_ = std::make_shared<vornui::CompositeAnimation>();
  }
  /// The driver that runs view animations; none: they end at once.
  void setAnimationDriver(std::shared_ptr<vornui::AnimationDriver> driver) { driver_ = std::move(driver); }
  const std::shared_ptr<vornui::AnimationDriver>& getAnimationDriver() const { return driver_; }

  /// The host's entry for the raw touches of one frame of the view, in view coordinates
  /// (y up, the origin at the view's bottom left), in the order they happened. A gesture's
  /// handler may let go of the view (the host closes it): the view stands until the frame
  /// is read.
  void handleTouches(std::span<const vornui::TouchEvent> frame) {
    const auto standing = weak_from_this().lock();
    recognizer_.touches(frame);
  }
  bool handleTap(const vornui::Gesture& gesture) override { return dispatchGesture(gesture); }
  bool handlePan(const vornui::Gesture& gesture) override { return dispatchGesture(gesture); }
  bool handlePinch(const vornui::Gesture& gesture) override { return dispatchGesture(gesture); }
  /// The controllers gestures go to, in order; installed at the first call after the
  /// model was set, and each handed this renderer.
  const std::vector<std::shared_ptr<KROGestureHandler>>& getGestureHandlers();

  /// What the display list shows under a view point (`plavex::DisplayList::pick`).
  std::shared_ptr<PickedNodeInfos> pickAt(vornui::Point point) const;
  Rect getControllerBounds() const override { return globalBounds_; }
  /// Nothing here is picked: `results` as it is.
  std::shared_ptr<PickResults> getPickResults(const std::shared_ptr<const PickedNodeInfos>&,
                                              std::shared_ptr<PickResults> results) override {
    return results;
  }
  /// Adds to `pick` the row's text under each role that the data source binds.
  void populatePickResult(KROPickResult& pick, int row, const std::vector<std::shared_ptr<Role>>& roles) const;
  /// Turns picked objects into a data selection (added to the earlier one when
  /// `additive`); answers whether the selection was set. Nothing here selects.
  virtual bool updateSelection(const std::shared_ptr<const PickedNodeInfos>&, bool) { return false; }
  /// Shows the data source's selection in the display list, after it changed.
  virtual void updateSelectionDisplay() {}
  /// The host's entry for a selection by pick: `updateSelection`, and the display follows
  /// when it set a selection.
  bool selectPicked(const std::shared_ptr<const PickedNodeInfos>& infos, bool additive) {
    if (!updateSelection(infos, additive)) return false;
    updateSelectionDisplay();
    return true;
  }
  /// The display list's selection group that shows the data selection.
  int getSelectionGroupID() const { return 0; }
  /// The view's pixels changed without a change to the display list (its transform
  /// moved): the host draws the view again. `takeFrameBufferInvalidation` answers and
  /// clears the mark.
  void invalidateFrameBuffer() { frameBufferInvalid_ = true; }
  bool takeFrameBufferInvalidation() { return std::exchange(frameBufferInvalid_, false); }

protected:
  AbstractRenderer() : editor_(std::make_shared<plavex::DisplayListEditor>()) {}
  // The gesture recogniser calls back into this renderer, so a copy would hand its
  // gestures to the original.
  AbstractRenderer(const AbstractRenderer&) = delete;
  AbstractRenderer& operator=(const AbstractRenderer&) = delete;

  /// The framework hook that gives the renderer's gesture controllers, in the order they
  /// are asked; none here.
  virtual std::vector<std::shared_ptr<KROGestureHandler>> installKROGestureHandlers() { return {}; }
  /// Hands `gesture` to its controller (class comment); answers what it answered, or
  /// false when none takes it.
  bool dispatchGesture(const vornui::Gesture& gesture);

  virtual void commitDataSource() {}
  virtual void commitProperties() {}
  virtual void updateDisplayList(const std::shared_ptr<plavex::DisplayListEditor>&) {}
  virtual void onResize() { invalidateDisplayList(); }
  /// The transition of the coming display update and the animation it collects; none
  /// when no transition is scheduled.
  const vornui::Transition* getTransition() const { return transition_ ? &*transition_ : nullptr; }
  vornui::CompositeAnimation* getTransitionAnimation() const { return transitionAnimation_.get(); }

private:
  void startTransition();
  void forgetGestureHandlers();
  std::shared_ptr<KROGestureHandler> findAcceptingHandler(const vornui::Gesture& gesture);

  std::shared_ptr<RendererModel> rendererModel_;
  std::shared_ptr<DataSource> dataSource_;
  std::shared_ptr<plavex::DisplayListEditor> editor_;
  Rect globalBounds_{0, 0, 1024, 768};
  std::optional<vornui::Transition> transition_;
  std::shared_ptr<vornui::CompositeAnimation> transitionAnimation_;
  std::shared_ptr<vornui::AnimationDriver> driver_;
  bool dataDirty_ = false;
  bool propertiesDirty_ = false;
  bool displayDirty_ = false;
  bool frameBufferInvalid_ = false;
  vornui::GestureRecognizer recognizer_{[this](const vornui::Gesture& gesture) { deliverGesture(gesture); }};
  std::vector<std::shared_ptr<KROGestureHandler>> gestureHandlers_;
  bool gestureHandlersInstalled_ = false;
  // The controllers that took the pan and the pinch under way.
  std::shared_ptr<KROGestureHandler> panOwner_, pinchOwner_;

  void deliverGesture(const vornui::Gesture& gesture);
};

inline void AbstractRenderer::validateNow() {
  if (dataDirty_) {
    dataDirty_ = false;
    commitDataSource();
  }
  if (propertiesDirty_) {
    propertiesDirty_ = false;
    commitProperties();
  }
  if (displayDirty_ && editor_) {
    displayDirty_ = false;
    updateDisplayList(editor_);
    startTransition();
  }
}

inline void AbstractRenderer::startTransition() {
  if (!transition_) return;
  auto animation = std::move(transitionAnimation_);
  const vornui::Transition transition = *transition_;
  transition_.reset();
  if (animation->isEmpty()) return;
  if (!driver_) {
    animation->setProgress(1.0);
    return;
  }
  // Each frame moves the view's transform alone: the mark tells the host to draw again.
  driver_->start(std::move(animation), transition, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->invalidateFrameBuffer();
  });
}

}  // namespace kro
