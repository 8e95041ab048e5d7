#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/Export.h"
#include "vorn/model/DocumentTexts.h"
#include "vorn/model/ModelArena.h"
#include "vorn/model/ModelDatabase.h"
#include "vorn/properties/Property.h"
#include "vorn/properties/WeakProperty.h"
#include "vorn/xml/Parser.h"
#include "vorn/xml/ParserContext.h"

namespace vorn {

/// The keys and the weak references of one document, resolved once it is read whole:
/// one hash from key to model per document, never a search per reference.
class VORN_EXPORT ModelReferences {
public:
  void addKey(const std::string& key, const std::shared_ptr<BaseModel>& model) { keys_->addNamedObject(key, model); }
  void addReference(std::shared_ptr<AbstractNamedObjectPropertyResolver> resolver) {
    pending_.push_back(std::move(resolver));
  }
  bool empty() const { return pending_.empty(); }
  /// Binds each reference to the model of its key; one that finds none stays empty.
  void resolve();

private:
  std::shared_ptr<NamedObjectMap<BaseModel>> keys_ = NamedObjectMap<BaseModel>::create();
  std::vector<std::shared_ptr<AbstractNamedObjectPropertyResolver>> pending_;
};

/// Reads one model element of a document into a model, by the model's definition in
/// one schema version of a `ModelDatabase`.
///
/// The root parser makes the model that the root element's name calls for and keeps it in
/// the parse's model context, then makes and reads each owned model in its turn.
/// What an element holds is read by placement:
/// - attributes into values and weak references (a weak reference's attribute holds its
///   target's key);
/// - the element's text into its text property;
/// - its name into every property that takes the element's name;
/// - a child element into a value, an owned model or the items of a vector, named by a
///   property's aliases, its own name or its class's element name; an alias's class picks
///   the model to make, whose value is stored by the property's own type, through a
///   checked cast; a container of items with none in it is an empty vector;
/// - the values of an embedded model (a response's status) directly inside the element;
///   when the embedded property has aliases, its model is made only under an element of
///   one of those names.
/// Values that are no texts are trimmed first, here and nowhere else. Equal short texts of
/// one document share one handle (see `DocumentTexts`), and its models are made side by
/// side in blocks, one run of blocks a class (see `ModelArena`). One parser reads the whole
/// document: the elements of owned models, value elements and containers alike, each
/// model element a frame on the parser's own stack, so that a document costs one parser
/// and not one per model. Unknown attributes and elements are skipped. Keys and weak
/// references are collected per document and resolved after it is read, once the root
/// element has ended.
///
/// When the parse carries a `ParseBudget`, each model made is charged its footprint, each
/// text it makes its length and a handle (a shared one costs nothing more), each vector
/// item a slot; once the budget is spent the
/// parser makes and stores nothing more, and the parse is refused as a whole.
///
/// A parser belongs to the thread of its parse.
class VORN_EXPORT OneParser : public Parser {
public:
  void startElement(std::string_view name, const XmlAttributes& attributes) override;
  bool setAttribute(std::string_view name, std::string_view value) override;
  void setCharacters(std::string_view text) override;
  bool endElement(std::string_view name) override;
  std::shared_ptr<Parser> getParserForElementName(std::string_view name, const XmlAttributes& attributes) override;
  /// This parser for each child it reads, without a handle.
  Parser* getParserForChild(std::string_view name, const XmlAttributes& attributes,
                            std::shared_ptr<Parser>& held) override;
  bool needsResolution() const override;
  bool resolveWithContextManager(ParserContextManager& contextManager) override;

  const std::shared_ptr<BaseModel>& getModel() const { return model_; }
  int getSchemaVersion() const { return schemaVersion_; }

protected:
  /// `model` empty for a root parser, which makes its model from its element's name.
  OneParser(std::weak_ptr<ParserContextManager> contextManager, std::shared_ptr<const ModelDatabase> database,
            std::shared_ptr<BaseModel> model, int typeId, int schemaVersion);

  /// The context that keeps the root model, added once by the root parser.
  virtual std::shared_ptr<OneParserContext> createParserContext() const = 0;
  /// Whether a document may make a model of this class; a library refuses the classes
  /// that only its own code may make.
  virtual bool mayCreate(int) const { return true; }

private:
  /// What a model's frame is reading besides its own element: one of its value or
  /// container children.
  struct Reading {
    NameEntry::Role role;
    const PropertyDefinition* property;
    BaseModel* owner;
  };
  /// The children being read, innermost last: at most a container and one of its items.
  static constexpr std::size_t MAX_READING = 2;
  /// One model element being read: the model, its definition once its element started,
  /// and the children of it being read.
  struct Frame {
    std::shared_ptr<BaseModel> model;
    int typeId = 0;
    const ModelDefinition* definition = nullptr;
    std::string_view elementName = {};  // the reader keeps it until the element's end
    std::array<Reading, MAX_READING> reading{};
    std::size_t readingCount = 0;
    bool hasText = false;     // whether the value child being read had text
    bool hasOwnText = false;  // whether the model's own element had text
    // The entries of the model's own tables found last, and the sequels of those tables,
    // for `findAfter`.
    const NameEntry* lastChild = nullptr;
    const NameEntry* lastAttribute = nullptr;
    const NameEntry** childSequels = nullptr;
    const NameEntry** attributeSequels = nullptr;
  };

  void startOwnElement(Frame& frame, std::string_view name);
  /// Opens what reads the child element `name` (a model's frame, or a value or container
  /// of the current frame); false to skip it.
  bool takeChild(std::string_view name);
  /// The entry for `name` in the tables of the frame's model or an embedded model, with
  /// the model it belongs to; the embedded model is made when its entry is found.
  const NameEntry* find(Frame& frame, std::string_view name, bool attribute, BaseModel*& owner);
  /// The entry for `name` in `table`, trying first the one that followed `last` when it
  /// was last found (the one found first in a model, when `last` is null); `last` becomes
  /// the entry found. `sequels` are the table's own (see `sequelsOf`).
  const NameEntry* findAfter(std::span<const NameEntry> table, std::string_view name, const NameEntry*& last,
                             const NameEntry**& sequels);
  /// The sequels of `table`, made the first time a document looks a name up in it.
  const NameEntry** sequelsOf(std::span<const NameEntry> table);
  /// Makes the model of a child element, stores it and opens its frame; false when it
  /// was not made.
  bool openModel(BaseModel& owner, const NameEntry& entry, bool item);
  void storeValue(BaseModel& owner, const PropertyDefinition& property, std::string_view text, bool item);
  /// Stores `text` into each property that the frame's element's own text fills.
  void storeOwnText(const Frame& frame, std::string_view text);
  /// Stores a text into a text property, shared with an equal one of the document.
  void storeText(Property<Text>& property, std::string_view text);
  void registerKey(const Frame& frame);
  /// Charges the parse's budget, when it has one; false once the budget is spent.
  bool charge(std::size_t bytes);

  std::shared_ptr<const ModelDatabase> database_;
  std::shared_ptr<BaseModel> model_;  // the root's
  int typeId_;
  int schemaVersion_;
  std::shared_ptr<ModelReferences> references_;
  std::shared_ptr<DocumentTexts> texts_;
  std::shared_ptr<ParseBudget> budget_;
  ModelArena arena_;  // where the document's models are made, a run of blocks a class
  /// The model elements open, the root first; a frame whose element has not yet started
  /// (its model made by its parent's element) is on top until it does.
  std::vector<Frame> frames_;
  /// For each name table that the document's models have looked names up in, the entry
  /// found right after each entry (by its place in the table), and last the entry found
  /// first in a model: the children of one class come in the same order from one model to
  /// the next. Kept by table, so that no two entries of the tables a document alternates
  /// between take each other's place.
  struct Sequels {
    std::span<const NameEntry> table;
    std::unique_ptr<const NameEntry*[]> next;  // one per entry, then the first
  };
  std::vector<Sequels> sequels_;
  bool started_ = false;    // whether the root element has started
  bool rootEnded_ = false;  // whether the root element has ended
};

}  // namespace vorn
