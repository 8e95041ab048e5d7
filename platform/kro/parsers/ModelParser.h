#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kro/Export.h"
#include "kro/model/KROModel.h"
#include "kro/model/RendererModel.h"
#include "kro/parsers/GraphParserResults.h"
#include "kro/roles/Role.h"
#include "vorn/properties/AbstractProperty.h"
#include "vorn/xml/Parser.h"
#include "vorn/xml/ParserContext.h"

namespace kro {

/// The base of the parsers that read a template element into a model: it holds the model
/// and the results of the parse, and reports through them.
///
/// A parser is made for one element, with the parse's context manager (held weakly, as
/// every parser holds it), the results and the model, and lives as long as the framework
/// needs it (see `vorn::Parser`). One parse, one thread.
class KRO_EXPORT ModelParser : public vorn::Parser {
public:
  const std::shared_ptr<KROModel>& getModel() const { return model_; }
  const std::shared_ptr<GraphParserResults>& getGraphParserResults() const { return results_; }

protected:
  ModelParser(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<GraphParserResults> results,
              std::shared_ptr<KROModel> model)
      : vorn::Parser(std::move(contexts)), results_(std::move(results)), model_(std::move(model)) {}

  void setGraphParserResults(std::shared_ptr<GraphParserResults> results) { results_ = std::move(results); }
  void setModel(std::shared_ptr<KROModel> model) { model_ = std::move(model); }

  /// Adds one warning to the results of the parse.
  void warn(std::string warning) const;

private:
  std::shared_ptr<GraphParserResults> results_;
  std::shared_ptr<KROModel> model_;
};

/// Which kind of attributes map a role expects.
enum class AttributesMapKind : int { ANY = 0, RANGE = 1 };

/// The parser of a data renderer model: turns role attributes into roles through the
/// model's role metadata, keeps the named role definitions of the element, and attaches
/// attributes maps to roles when the parse resolves.
class KRO_EXPORT DataRendererModelParser : public ModelParser {
public:
  /// An attribute that the model's role metadata names becomes a role on the column that
  /// the value names (a vector role gets one more role, the value unsplit). Any other
  /// attribute is not taken.
  bool setAttribute(std::string_view name, std::string_view value) override;

  /// Makes a role of the property's kind on column `roleText` and stores it in `single`,
  /// or appends it to `vector` (which gets a vector if it holds none). An empty text makes
  /// no role. Answers whether a role was stored.
  bool parseRole(std::string_view name, std::string_view roleText, vorn::AbstractProperty* single,
                 vorn::AbstractProperty* vector);

  /// The batch form of `parseRole` for a role vector: one role per non-empty text, in
  /// order, appended as one change of the vector. Answers how many roles were stored.
  std::size_t parseRoles(std::string_view name, std::vector<vorn::Text> roleTexts, vorn::AbstractProperty& vector);

  /// Attaches the attributes map called `mapName` in the graph to `role`. No name is no
  /// failure (true, nothing attached). A name that finds no map of the kind, or no role to
  /// attach it to, leaves the role as it is and fails with a warning.
  bool resolveAttributesMapOnRole(vorn::ParserContextManager& contexts, const vorn::Text& mapName,
                                  const std::shared_ptr<KROModel>& model, const std::shared_ptr<Role>& role,
                                  AttributesMapKind kind);

  /// Gives a role that a role list names its labels and formats. The template form defines
  /// neither, so the role is left as it is; a parser of a richer form overrides this.
  virtual void assignLabelsAndFormats(const std::shared_ptr<Role>& role, std::string_view text);

  /// Keeps a named role definition: `text` is the column of the role that a role list
  /// brings by `name`. Names match without regard to ASCII case; a later definition of a
  /// name replaces an earlier one.
  void addRoleDefinition(std::string_view name, std::string_view text);
  /// The column defined for a name already upper-cased, or null.
  const std::string* findRoleDefinition(std::string_view upperCaseName) const;

  /// The model as a data renderer model; empty when it is none.
  std::shared_ptr<DataRendererModel> getDataRendererModel() const;

protected:
  using ModelParser::ModelParser;

private:
  std::unordered_map<std::string, std::string> roleDefinitions_;
};

/// The parser of a data visualization: reads its `RoleDefinition` children.
class KRO_EXPORT DataVisualizationParser : public DataRendererModelParser {
public:
  std::shared_ptr<vorn::Parser> getParserForElementName(std::string_view name,
                                                        const vorn::XmlAttributes& attributes) override;

protected:
  using DataRendererModelParser::DataRendererModelParser;
};

/// The parser of a region: the base of the diagram parsers.
class KRO_EXPORT RegionParser : public DataVisualizationParser {
protected:
  using DataVisualizationParser::DataVisualizationParser;
};

}  // namespace kro
