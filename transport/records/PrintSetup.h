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

  TRANSPORT_FIELD(TextProperty, locale, .wire(7, ELEMENT).required());
  TRANSPORT_FIELD(IntProperty, utcOffsetInSeconds, .wire(7, ELEMENT));
  TRANSPORT_FIELD(EnumProperty<PrintOrientation::type>, orientation, .wire(7, ELEMENT));
  TRANSPORT_FIELD(EnumProperty<PaperType::type>, paperType, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, paperHeight, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, paperWidth, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, marginTop, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, marginBottom, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, marginLeft, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, marginRight, .wire(7, ELEMENT));
  TRANSPORT_FIELD(EnumProperty<PrintFitOption::type>, fitOption, .wire(7, ELEMENT));
  TRANSPORT_FIELD(EnumProperty<PrintTableOfContentsDisplayOption::type>, tableOfContentsDisplay, .wire(7, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, showPageNumbers, .wire(7, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, showEmptyRowsAndColumns, .wire(7, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, showAppendix, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, appendixDisplay, .wire(7, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, showCoverPage, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, coverPageText, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, coverPageDateTime, .wire(7, ELEMENT));
  TRANSPORT_FIELD(TextProperty, reportElements, .wire(7, ELEMENT));
  TRANSPORT_FIELD(BoolProperty, useHighContrastReportStyle, .wire(7, ELEMENT));
  TRANSPORT_FIELD(IntProperty, dpi, .wire(7, ELEMENT));

protected:
  PrintSetup();
  ~PrintSetup() override;
};

}  // namespace transport
