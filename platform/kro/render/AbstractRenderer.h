#pragma once

#include <memory>
#include <optional>

#include "kro/data/DataSource.h"
#include "kro/model/RendererModel.h"
#include "plavex/DisplayList.h"
#include "vorn/events/EventDispatcher.h"
#include "vornui/Animation.h"

namespace kro {

/// A rectangle in diagram or screen space: origin corner and size.
struct Rect {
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
/// A phase that invalidates an earlier one (a data commit marks the layout) is run in the
/// same call; a phase that invalidates itself again runs again at the next call.
class AbstractRenderer : public vorn::EventDispatcher, public std::enable_shared_from_this<AbstractRenderer> {
public:
  const std::shared_ptr<RendererModel>& getRendererModel() const { return rendererModel_; }
  virtual void setRendererModel(std::shared_ptr<RendererModel> model) {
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
  /// its end without one).
  void validateNow();

  /// The next display update animates the view change over `transition`.
  void scheduleTransition(const vornui::Transition& transition) {
    transition_ = transition;
    transitionAnimation_ = std::make_shared<vornui::CompositeAnimation>();
  }
  /// The driver that runs view animations; none: they end at once.
  void setAnimationDriver(std::shared_ptr<vornui::AnimationDriver> driver) { driver_ = std::move(driver); }
  const std::shared_ptr<vornui::AnimationDriver>& getAnimationDriver() const { return driver_; }

protected:
  AbstractRenderer() : editor_(std::make_shared<plavex::DisplayListEditor>()) {}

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
  driver_->start(std::move(animation), transition, {});
}

}  // namespace kro
