#pragma once

#include "transport/Export.h"
#include "transport/records/Enumerations.h"
#include "transport/records/MediaType.h"

namespace transport {

/// The page and content options of a print request, sent as the request's body in its
/// version-7 form. Paper sizes and margins are free texts.
class TRANSPORT_EXPORT PrintSetup : public Model<PrintSetup, MediaType> {
public:
  static constexpr ClassSchema schema{.versions{0, 7}, .element = "printSetup", .rootAliases{"printSetup"}};

  FIELD(TextProperty, locale, .wire(7, ELEMENT).required());
  FIELD(IntProperty, utcOffsetInSeconds, .wire(7, ELEMENT));
  FIELD(EnumProperty<PrintOrientation::type>, orientation, .wire(7, ELEMENT));
  FIELD(EnumProperty<PaperType::type>, paperType, .wire(7, ELEMENT));
  FIELD(TextProperty, paperHeight, .wire(7, ELEMENT));
  FIELD(TextProperty, paperWidth, .wire(7, ELEMENT));
  FIELD(TextProperty, marginTop, .wire(7, ELEMENT));
  FIELD(TextProperty, marginBottom, .wire(7, ELEMENT));
  FIELD(TextProperty, marginLeft, .wire(7, ELEMENT));
  FIELD(TextProperty, marginRight, .wire(7, ELEMENT));
  FIELD(EnumProperty<PrintFitOption::type>, fitOption, .wire(7, ELEMENT));
  FIELD(EnumProperty<PrintTableOfContentsDisplayOption::type>, tableOfContentsDisplay, .wire(7, ELEMENT));
  FIELD(BoolProperty, showPageNumbers, .wire(7, ELEMENT));
  FIELD(BoolProperty, showEmptyRowsAndColumns, .wire(7, ELEMENT));
  FIELD(BoolProperty, showAppendix, .wire(7, ELEMENT));
  FIELD(TextProperty, appendixDisplay, .wire(7, ELEMENT));
  FIELD(BoolProperty, showCoverPage, .wire(7, ELEMENT));
  FIELD(TextProperty, coverPageText, .wire(7, ELEMENT));
  FIELD(TextProperty, coverPageDateTime, .wire(7, ELEMENT));
  FIELD(TextProperty, reportElements, .wire(7, ELEMENT));
  FIELD(BoolProperty, useHighContrastReportStyle, .wire(7, ELEMENT));
  FIELD(IntProperty, dpi, .wire(7, ELEMENT));

protected:
  PrintSetup();
  ~PrintSetup() override;
};

}  // namespace transport
