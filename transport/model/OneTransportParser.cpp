/*
 * Binds the generic parser to the library's model database: it passes the database on as the
 * source of definitions, names the parse's context and vetoes classes that a document may not
 * create. The loader pairs the root-name test with a parser creator for one schema version, so a
 * matching root element leads to a parser of that version.
 */
#include "transport/model/OneTransportParser.h"

#include "transport/model/Schema.h"
#include "transport/model/TransportModelDatabase.h"

namespace transport {

OneTransportParser::OneTransportParser(std::weak_ptr<vorn::ParserContextManager> contextManager,
                                       std::shared_ptr<vorn::BaseModel> model, int typeId, int schemaVersion)
    : vorn::OneParser(std::move(contextManager), TransportModelDatabase::getSharedInstance(), std::move(model), typeId,
                      schemaVersion) {}

std::shared_ptr<vorn::Parser> OneTransportParser::create(std::weak_ptr<vorn::ParserContextManager> contextManager,
                                                         std::shared_ptr<vorn::BaseModel> model, int typeId,
                                                         int schemaVersion) {
  // The constructor is protected and std::make_shared needs a public one, so a local subclass
  // opens it without widening the class's own interface.
  struct Made final : OneTransportParser {
    Made(std::weak_ptr<vorn::ParserContextManager> contexts, std::shared_ptr<vorn::BaseModel> model, int typeId,
         int version)
        : OneTransportParser(std::move(contexts), std::move(model), typeId, version) {}
  };
  return std::make_shared<Made>(std::move(contextManager), std::move(model), typeId, schemaVersion);
}

std::shared_ptr<vorn::Parser> OneTransportParser::create(int schemaVersion) {
  // No context manager, no model and type id 0: a root parser starts with nothing to fill.
  return create({}, nullptr, 0, schemaVersion);
}

bool OneTransportParser::isParserForElementName(std::string_view name, const vorn::XmlAttributes&) {
  return TransportModelDatabase::getSharedInstance()->getTypeIdForElementName(name) != 0;
}

std::shared_ptr<vorn::OneParserContext> OneTransportParser::createParserContext() const {
  return vorn::OneParserContext::create(contextName);
}

bool OneTransportParser::mayCreate(int typeId) const {
  const ClassSchema* schema = TransportModelDatabase::getSharedInstance()->getClassSchema(typeId);
  // A type id without a class schema is allowed; only a schema that is not marked readable
  // refuses.
  return !schema || schema->readable;
}

TransportParserLoader::TransportParserLoader(int schemaVersion) : version(schemaVersion) {
  test_ = &OneTransportParser::isParserForElementName;
  creator_ = TransportModelDatabase::getSharedInstance()->getParserCreator(schemaVersion);
}

std::shared_ptr<TransportParserLoader> TransportParserLoader::create(int schemaVersion) {
  struct Made final : TransportParserLoader {
    explicit Made(int version) : TransportParserLoader(version) {}
  };
  return std::make_shared<Made>(schemaVersion);
}

}  // namespace transport
