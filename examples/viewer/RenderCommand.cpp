// `viewer render TEMPLATE DATA.csv OUT.png [--overview OUT2.png] [--size WxH]`: draws the
// diagram of a graph template over the rows of a CSV file into a PNG, and its overview
// into a second one.

#include <CLI/CLI.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <linvora/linvora.h>

#include "Command.h"
#include "Csv.h"
#include "linvora/render/NodeLinkDiagramRenderer.h"
#include "linvora/render/OverviewContentRenderer.h"
#include "render/Rasteriser.h"
#include "vorn/text/NumberConversions.h"

namespace viewer {

namespace {

// The overview's frame: a thumbnail beside the view.
constexpr int OVERVIEW_WIDTH = 320;
constexpr int OVERVIEW_HEIGHT = 240;
// Images larger than this on a side are refused rather than allocated.
constexpr int LARGEST_SIDE = 16384;

struct Options {
  std::string templatePath, dataPath, outputPath, overviewPath;
  std::string size = "1024x768";
};

std::pair<int, int> parseSize(const std::string& text) {
  const auto by = text.find('x');
  if (by != std::string::npos) {
    const int width = vorn::NumberConversions::parse<int>(std::string_view(text).substr(0, by), -1);
    const int height = vorn::NumberConversions::parse<int>(std::string_view(text).substr(by + 1), -1);
    if (width > 0 && height > 0 && width <= LARGEST_SIDE && height <= LARGEST_SIDE) return {width, height};
  }
  throw Failure("--size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(LARGEST_SIDE) + ": " + text);
}

std::shared_ptr<kro::NodeLinkDiagram> readDiagram(const std::string& path) {
  auto manager = vorn::ParserManager::create();
  kro::GraphParserLoader::loadParsers(*manager);
  kro::NLDParserLoader::loadParsers(manager);
  const auto results = kro::readGraphTemplate(*manager, readFile(path));
  const auto& graph = results->getGraph();
  if (!graph) throw Failure(path + " gave no model");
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

void runRender(const Options& options) {
  const auto [width, height] = parseSize(options.size);
  const auto diagram = readDiagram(options.templatePath);
  const auto rows = readCsv(readFile(options.dataPath));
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
  writeImage(*renderer->getDisplayListEditor()->getDisplayList(), width, height, options.outputPath);
  if (!overview) return;
  overview->setGlobalBounds({0, 0, OVERVIEW_WIDTH, OVERVIEW_HEIGHT});
  overview->validateNow();
  writeImage(*overview->getDisplayListEditor()->getDisplayList(), OVERVIEW_WIDTH, OVERVIEW_HEIGHT, options.overviewPath);
}

}  // namespace

void addRenderCommand(CLI::App& viewer) {
  auto options = std::make_shared<Options>();
  CLI::App* command = viewer.add_subcommand("render", "Draw a diagram from a graph template and a CSV file into a PNG");
  command->add_option("TEMPLATE", options->templatePath, "The graph template")->required();
  command->add_option("DATA", options->dataPath, "The rows, as CSV with a header row")->required();
  command->add_option("OUT", options->outputPath, "The PNG to write")->required();
  command->add_option("--overview", options->overviewPath, "Also write the diagram's overview to this PNG");
  command->add_option("--size", options->size, "The image size, WIDTHxHEIGHT")->capture_default_str();
  command->callback([options] { runRender(*options); });
}

}  // namespace viewer
