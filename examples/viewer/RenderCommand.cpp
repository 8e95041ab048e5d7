// `viewer render TEMPLATE DATA.csv OUT.png [--overview OUT2.png] [--size WxH] [--script FILE]`:
// draws the diagram of a graph template over the rows of a CSV file into a PNG, and its
// overview into a second one; with a script, replays its gestures one step a line and
// draws the view after each step into OUT-001.png, OUT-002.png, ...

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <linvora/linvora.h>

#include "Command.h"
#include "Csv.h"
#include "Script.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "render/Rasteriser.h"
#include "script/TouchScript.h"
#include "vorn/system/MainLoop.h"
#include "vorn/text/NumberConversions.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

// The overview's frame: a thumbnail beside the view.
constexpr int OVERVIEW_WIDTH = 320;
constexpr int OVERVIEW_HEIGHT = 240;
// Images larger than this on a side are refused rather than allocated.
constexpr int LARGEST_SIDE = 16384;

struct Options {
  std::string templatePath, dataPath, outputPath, overviewPath, scriptPath;
  std::string size = "1024x768";
};

std::pair<int, int> parseSize(const std::string& text) {
  const auto by = text.find('x');
  if (by != std::string::npos) {
    const int width = vorn::NumberConversions::parse<int>(std::string_view(text).substr(0, by), -1);
    const int height = vorn::NumberConversions::parse<int>(std::string_view(text).substr(by + 1), -1);
    if (width > 0 && height > 0 && width <= LARGEST_SIDE && height <= LARGEST_SIDE) return {width, height};
  }
  throw UsageError("--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(LARGEST_SIDE) + ": " + text);
}

std::shared_ptr<kro::NodeLinkDiagram> readDiagram(const std::string& path) {
  auto manager = vorn::ParserManager::create();
  kro::GraphParserLoader::loadParsers(*manager);
  kro::NLDParserLoader::loadParsers(manager);
  const auto results = kro::readGraphTemplate(*manager, readFile(path, TEMPLATE_FILE));
  const auto& graph = results->getGraph();
  if (!graph) {
    // The warnings say why, in the words that `viewer template` prints them in.
    std::string reason;
    for (const auto& line : templateWarningLines(*results)) reason += (reason.empty() ? ": " : "; ") + line;
    throw Failure(path + " gave no model" + reason);
  }
  const auto& layout = graph->layoutRegion.get();
  auto diagram = layout ? std::dynamic_pointer_cast<kro::NodeLinkDiagram>(layout->region.get()) : nullptr;
  if (!diagram) throw Failure(path + " holds no diagram in its layout region");
  return diagram;
}

void writeImage(const plavex::DisplayList& list, int width, int height, const std::string& path) {
  render::Image image(width, height);
  std::string error;
  if (!render::draw(image, list).writePng(path, error)) throw Failure("cannot write " + path + ": " + error);
}

// OUT.png and a step number: OUT-001.png.
std::string stepImagePath(const std::string& output, std::size_t step) {
  const auto dot = output.rfind('.');
  const auto slash = output.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? output.substr(0, dot) : output;
  const std::string extension = hasExtension ? output.substr(dot) : ".png";
  std::string number = std::to_string(step);
  if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
  return stem + "-" + number + extension;
}

// Where a `pan` step puts its finger down: the point nearest the view's centre, on rings of
// a few pixels, with nothing drawn under it, so that the step pans the view and never
// drags a selected node; the centre when every ring is covered.
vornui::Point panStart(const kro::NodeLinkDiagramRenderer& renderer, int width, int height) {
  constexpr int STEP = 8;
  const int cx = width / 2, cy = height / 2;
  for (int ring = 0; ring * STEP <= std::max(cx, cy); ++ring) {
    for (int dx = -ring; dx <= ring; ++dx) {
      for (int dy = -ring; dy <= ring; ++dy) {
        if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;  // the ring's edge only
        const int x = cx + dx * STEP, y = cy + dy * STEP;
        if (x < 0 || y < 0 || x > width || y > height) continue;
        const vornui::Point point{static_cast<float>(x), static_cast<float>(y)};
        if (!renderer.getItemAtScreenPoint(point)) return point;
      }
    }
  }
  return {static_cast<float>(cx), static_cast<float>(cy)};
}

// Plays the steps on the renderer, on a clock of their own, and draws the view after each.
void replay(const std::vector<ScriptStep>& steps, kro::NodeLinkDiagramRenderer& renderer, int width, int height,
            const std::string& output) {
  vorn::TestClock clock;
  vorn::ScopedClock scope{clock};
  vorn::MainLoop loop;
  renderer.setAnimationDriver(std::make_shared<vornui::AnimationDriver>(loop, clock));
  touch_script::TouchScript script(renderer, clock);
  // Image pixels (y down from the top left) to view coordinates (y up from the bottom left).
  const auto at = [height](double x, double y) {
    return vornui::Point{static_cast<float>(x), static_cast<float>(height - y)};
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& verb = steps[i].verb;
    const auto& n = steps[i].numbers;
    if (verb == "tap") script.tap(at(n[0], n[1]));
    if (verb == "tap2") script.doubleTap(at(n[0], n[1]));
    if (verb == "pan") {
      // View points here (y up): the step's DY is in image pixels, y down.
      const auto from = panStart(renderer, width, height);
      script.drag(from, {from.x + static_cast<float>(n[0]), from.y - static_cast<float>(n[1])});
    }
    if (verb == "pinch") script.pinch(at(n[0], n[1]), static_cast<float>(n[2]));
    if (verb == "twist") script.twist(at(n[0], n[1]), static_cast<float>(n[2]));
    if (verb == "drag") {
      const int moves = n.size() > 4 ? static_cast<int>(n[4]) : touch_script::TouchScript::DEFAULT_STEPS;
      script.drag(at(n[0], n[1]), at(n[2], n[3]), moves);
    }
    if (verb == "select") {
      renderer.getDataSource()->setSelectedIndices(std::vector<std::size_t>(n.begin(), n.end()));
      renderer.updateSelectionDisplay();
    }
    if (verb == "wait") {
      clock.advance(std::chrono::duration_cast<vorn::Clock::Duration>(std::chrono::duration<double>(n[0])));
      loop.runPending();
    }
    renderer.validateNow();
    writeImage(*renderer.getDisplayListEditor()->getDisplayList(), width, height, stepImagePath(output, i + 1));
  }
}

// Positions whose span passes the float range (nodes at -3e38 and 3e38) have bounds cut
// to the largest float: no view can frame them, so nothing is drawn.
void refuseUnshowableSpan(kro::NodeLinkDiagramRenderer& renderer, const std::string& dataPath) {
  constexpr float LARGEST = std::numeric_limits<float>::max();
  const auto bounds = renderer.getItemManager()->getItemBounds(false);
  if (bounds.width >= LARGEST || bounds.height >= LARGEST)
    throw Failure(dataPath + ": the node positions span more than a view can show (past " +
                  vorn::NumberConversions::format(LARGEST) + "); nothing drawn");
}

// What `parse` makes of a file's text. Reading names the file when it fails; a refusal of
// the text, which names its line, is given the file's name here.
template <class Parse>
auto parseFile(const std::string& path, const FileKind& kind, Parse parse) {
  const std::string text = readFile(path, kind);
  try {
    return parse(std::string_view(text));
  } catch (const Failure& failure) {
    throw Failure(path + ": " + failure.what());
  }
}

void runRender(const Options& options) {
  const auto [width, height] = parseSize(options.size);
  const auto diagram = readDiagram(options.templatePath);
  std::string csvWarning;
  const auto rows =
      parseFile(options.dataPath, CSV_FILE, [&](std::string_view text) { return readCsv(text, &csvWarning); });
  // One line, as every line the viewer prints: the file's name may hold controls.
  if (!csvWarning.empty())
    std::cerr << "viewer: warning: " << vorn::printableText(options.dataPath + ": " + csvWarning) << '\n';
  const auto renderer = std::dynamic_pointer_cast<kro::NodeLinkDiagramRenderer>(diagram->createRenderer());
  if (!renderer) throw Failure(options.templatePath + ": this kind of diagram cannot be drawn");
  // The overview exists before the data arrive, so that a partial view lays the whole
  // tree out for it too.
  std::shared_ptr<kro::NodeLinkDiagramOverviewContentRenderer> overview;
  if (!options.overviewPath.empty()) overview = renderer->createOverviewContentRenderer();
  renderer->setRendererModel(diagram);
  renderer->setGlobalBounds({0, 0, static_cast<float>(width), static_cast<float>(height)});
  renderer->setDataSource(rows);
  renderer->validateNow();
  refuseUnshowableSpan(*renderer, options.dataPath);
  // A bad script stops before anything is drawn.
  const auto steps = options.scriptPath.empty()
                         ? std::vector<ScriptStep>{}
                         : parseFile(options.scriptPath, SCRIPT_FILE, [&](std::string_view text) {
                             return readScript(text, rows->getObservationCount());
                           });
  writeImage(*renderer->getDisplayListEditor()->getDisplayList(), width, height, options.outputPath);
  if (!options.scriptPath.empty()) replay(steps, *renderer, width, height, options.outputPath);
  if (overview) {
    overview->setGlobalBounds({0, 0, OVERVIEW_WIDTH, OVERVIEW_HEIGHT});
    overview->validateNow();
    writeImage(*overview->getDisplayListEditor()->getDisplayList(), OVERVIEW_WIDTH, OVERVIEW_HEIGHT,
               options.overviewPath);
  }
  // Every image is written and closed: the scene goes back to the system as the process ends.
  exitWhenDone();
}

}  // namespace

void addRenderCommand(Command viewer) {
  auto options = std::make_shared<Options>();
  Command command = viewer.subcommand("render", "Draw a diagram from a graph template and a CSV file into a PNG");
  command.option("TEMPLATE", options->templatePath, "The graph template").required();
  command.option("DATA", options->dataPath, "The rows, as CSV with a header row").required();
  command.option("OUT", options->outputPath, "The PNG to write").required();
  command.option("--overview", options->overviewPath, "Also write the diagram's overview to this PNG").nonEmpty();
  command.option("--size", options->size, "The image size, WIDTHxHEIGHT").showDefault();
  command
      .option("--script", options->scriptPath,
              "Replay gestures, one step a line, drawing OUT-001.png, ... after each step")
      .nonEmpty();
  command.callback([options] { runRender(*options); });
}

}  // namespace viewer
