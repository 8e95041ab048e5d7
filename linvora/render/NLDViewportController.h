#pragma once

#include <memory>

#include "kro/render/KROGestureHandler.h"

namespace kro {

class NodeLinkDiagramRenderer;

/// The gesture controller of a node-link view: one finger pans, a double tap fits, two
/// fingers zoom about the point between them where they went down. With rotation
/// switched on, the second event of a pinch decides once for the whole pinch whether it
/// is a zoom or a twist (`isRotationGesture`); a twist turns the diagram through the
/// renderer's rotation hooks in place of a zoom.
///
/// Takes taps, pans, pinches and pre-recognised touches (mask 0x80E), anywhere in the
/// view. Made by `create` with the renderer's model; holds the renderer weakly, and
/// answers false to what needs it once it is gone. Main thread only.
class NLDViewportController : public KROGestureHandler {
public:
  static constexpr std::uint32_t ACCEPTED_GESTURES = 0x80E;

  static std::shared_ptr<NLDViewportController> create(std::shared_ptr<RendererModel> model);

  void setRotationEnabled(bool enabled) { rotationEnabled_ = enabled; }
  bool isRotationEnabled() const { return rotationEnabled_; }

  void setControllerOperations(const std::shared_ptr<ControllerOperations>& operations) override;
  /// A double tap fits the view (animated); single taps are left to others.
  bool handleTap(const vornui::Gesture& tap) override;
  /// The renderer's `panBy` with the translation's x negated; its end settles the view.
  /// Does not ask `isEnabled`: the accept tests do.
  bool handlePan(const vornui::Gesture& pan) override;
  /// Zooms about the pinch's starting centre, or turns the diagram when rotation is on and
  /// the fingers twist. Disabled, it zooms and turns no more, but the end of a pinch it
  /// holds still ends it, as an abandoned one ends.
  bool handlePinch(const vornui::Gesture& pinch) override;
  /// A pan or pinch that the framework lets go of ends as at a lift where the fingers last
  /// were: a twist ends, so that the renderer keeps no turn past it, and a pan or zoom
  /// settles the view back into its range.
  void gestureAbandoned(vornui::GestureRecognizerType type) override;

  /// Whether two fingers that moved from p1 to q1 and p2 to q2 twist about `centre`: each
  /// moves at 60 to 120 degrees to its radius, and the two in opposite directions; a
  /// finger at the centre has no radius, so no twist.
  static bool isRotationGesture(vornui::Point centre, vornui::Point p1, vornui::Point q1, vornui::Point p2,
                                vornui::Point q2);
  /// The turn (radians, counter-clockwise positive) of that move: of the two fingers'
  /// turns, the larger when the first turns counter-clockwise, else the smaller. Each
  /// finger's turn is taken the short way round, so that crossing the 0 direction does
  /// not count as most of a turn the other way.
  static float rotationAngle(vornui::Point centre, vornui::Point p1, vornui::Point q1, vornui::Point p2,
                             vornui::Point q2);

  /// Use `create`, which also sets the model.
  NLDViewportController() : KROGestureHandler(ACCEPTED_GESTURES) {}

private:
  void endPinch(NodeLinkDiagramRenderer& renderer);

  std::weak_ptr<NodeLinkDiagramRenderer> renderer_;
  vornui::Point pinchCentre_{0, 0};
  vornui::Point previousTouch1_{0, 0}, previousTouch2_{0, 0};
  bool rotationEnabled_ = false;
  bool rotationDecided_ = false;
  bool rotating_ = false;
};

}  // namespace kro
