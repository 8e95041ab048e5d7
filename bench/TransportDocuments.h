/*
 * Builds made-up report data for the benchmarks in two shapes: XML text for a reader to parse, and
 * a linked graph of model objects for a serializer to write. Both listing functions append one
 * record per index to a single string, while the depot function creates the objects, links them
 * and wraps the finished vectors through one small helper. The values depend only on the counts
 * and indexes passed in, so equal arguments give equal content from run to run. Nothing is kept
 * between calls, so a caller that times its work builds the data before the timed loop.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transport/transport.h"

/// The documents the model benchmarks read and write, made once per size.
namespace bench_documents {

/// A folder listing of `reports` report metadata in the version-2 form of a server answer;
/// 10,000 of them make about 5.5 MB.
inline std::string folderListing(int reports) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><folderContentResponse><returnCode>0</returnCode>"
      "<folderMetadatas/><reportMetadatas>";
  // The index occurs seven times in a record, so records grow slightly with it: report 9999 is 21
  // characters longer than report 9.
  for (int i = 0; i < reports; ++i) {
    const std::string n = std::to_string(i);
    // The ampersand has to stay escaped for the document to be well-formed, and it gives the
    // parser an entity to decode in each record.
    xml += "<reportMetadata><version>" + std::to_string(i % 9) +
           "</version>"
           "<description>Margins of region " +
           n +
           " &amp; branches</description>"
           "<displayName>Regional margins " +
           n + "</displayName><GUID>9f1c2e3d-4b5a-6978-8a9b-" + n +
           "</GUID><lastModified>2026-03-01T08:00:00Z</lastModified><storageLocation>/Sales/Regions/Margins" + n +
           "</storageLocation><author>ann.example</author>"
           "<regenerateDocument>false</regenerateDocument><regeneratePackage>false</regeneratePackage>"
           "<shareURL>/share/" +
           n + "</shareURL><shortName>Margins " + n + "</shortName><thumbnail>/thumbnails/" + n +
           ".png</thumbnail><type>report</type></reportMetadata>";
  }
  // The closing tags stand outside the loop, so a count of zero still gives a well-formed document
  // with an empty list.
  xml += "</reportMetadatas></folderContentResponse>";
  return xml;
}

/// A folder listing of `reports` report metadata in the version-3 form, with every field a
/// real answer carries: creation, modification and sharing, two keywords, and one cached
/// package of two files. 10,000 of them make about 12 MB.
inline std::string fullListing(int reports) {
  // Unlike the compact listing, this one has line breaks and indentation between elements,
  // whitespace that the parser must also go through.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderContentResponse>\n  <returnCode>0</returnCode>\n"
      "  <folderMetadatas/>\n  <reportMetadatas>\n";
  for (int i = 0; i < reports; ++i) {
    const std::string n = std::to_string(i);
    // The remainders vary the values within fixed bounds. Report 1234 gets version 1, creation day
    // 02, keyword region 34 and total size 4330. The day stays within 1 to 9, since the zero
    // before it is part of the literal.
    xml +=
        "    <reportMetadata>\n"
        "      <version>" +
        std::to_string(i % 9) +
        "</version>\n"
        "      <created>2025-11-0" +
        std::to_string(1 + i % 9) +
        "T09:30:00Z</created><createdBy>ben.example</createdBy>\n"
        "      <description>Margins of region " +
        n +
        " &amp; branches, by quarter</description>\n"
        "      <displayName>Regional margins " +
        n +
        "</displayName>\n"
        "      <GUID>9f1c2e3d-4b5a-6978-8a9b-" +
        n +
        "</GUID>\n"
        "      <lastModified>2026-03-01T08:00:00Z</lastModified><modifiedBy>ann.example</modifiedBy>\n"
        "      <storageLocation>/Sales/Regions/Margins" +
        n +
        "</storageLocation>\n"
        "      <printReport>false</printReport>\n"
        "      <regenerateDocument>false</regenerateDocument><regeneratePackage>false</regeneratePackage>\n"
        "      <shareURL>/share/" +
        n + "</shareURL><shortName>Margins " + n +
        "</shortName>\n"
        "      <thumbnail>/thumbnails/" +
        n +
        ".png</thumbnail><type>report</type>\n"
        "      <keywords><keyword>sales</keyword><keyword>region " +
        std::to_string(i % 40) +
        "</keyword></keywords>\n"
        "      <cachedReports>\n"
        "        <cachedReport>\n"
        "          <cacheKey>k" +
        n +
        "</cacheKey><date>2026-03-01T08:00:00Z</date>\n"
        "          <dataLevel>interactive</dataLevel><totalSize>" +
        std::to_string(4096 + i % 1000) +
        "</totalSize>\n"
        "          <urls>\n"
        "            <url name=\"report.xml\" type=\"report\" contentKey=\"c" +
        n + "\">/files/" + n +
        "/report.xml?v=1</url>\n"
        "            <url name=\"data.xml\" type=\"data\" contentKey=\"d" +
        n + "\">/files/" + n +
        "/data.xml?v=1</url>\n"
        "          </urls>\n"
        "        </cachedReport>\n"
        "      </cachedReports>\n"
        "    </reportMetadata>\n";
  }
  xml += "  </reportMetadatas>\n</folderContentResponse>\n";
  return xml;
}

// Takes the vector by value and moves it into the shared one: a caller's named vector is copied,
// pointers only, so both lists refer to the same objects.
template <class M>
std::shared_ptr<std::vector<std::shared_ptr<M>>> listOf(std::vector<std::shared_ptr<M>> items) {
  return std::make_shared<std::vector<std::shared_ptr<M>>>(std::move(items));
}

/// A depot's data with one connection and `reports` subscribed reports of `assets` assets
/// each, every asset naming its report and every report its connection.
inline std::shared_ptr<transport::DepotData> depotData(int reports, int assets) {
  using namespace transport;
  using vorn::makeText;
  auto connection = Connection::create();
  connection->uuid = makeText("5f3a9c0e1b7d4a62c8e9f01b2d3c4a5b6e7f8091");
  // The server is set before its fields, because the next lines write through it.
  connection->server = Server::create();
  connection->server.get()->hostName = makeText("reports.example");
  connection->server.get()->port = 8443;
  std::vector<std::shared_ptr<Report>> all;
  for (int r = 0; r < reports; ++r) {
    auto report = Report::create();
    report->uuid = makeText("report-" + std::to_string(r));
    // The reports all get this one connection object, not copies of it.
    report->connection = connection;
    report->meta = ReportMetadata::create();
    report->meta.get()->location = makeText("/Sales/Report" + std::to_string(r));
    report->meta.get()->shortName = makeText("Report " + std::to_string(r));
    report->downloadStatus = DownloadStatus::create();
    report->displayRecord = DisplayRecord::create();
    std::vector<std::shared_ptr<ReportAsset>> files;
    for (int a = 0; a < assets; ++a) {
      auto asset = ReportAsset::create();
      asset->url = ReportAssetURL::create();
      asset->url.get()->name = makeText("asset" + std::to_string(a) + ".xml");
      asset->url.get()->urlString = makeText("/files/" + std::to_string(r) + "/" + std::to_string(a));
      // Asset names repeat from report to report, but paths do not: asset 7 of report 3 has the
      // path reports/3/asset7.xml.
      asset->localPath = makeText("reports/" + std::to_string(r) + "/asset" + std::to_string(a) + ".xml");
      // This closes a loop in the graph: the report leads to its download status, on to the assets
      // and back to the report.
      asset->report = report;
      files.push_back(asset);
    }
    // The list is handed over after the loop because the vector is copied at the call; an asset
    // pushed later would not reach the report.
    report->downloadStatus.get()->assets.setFromVector(listOf(files));
    all.push_back(report);
  }
  auto data = DepotData::create();
  data->reports.setFromVector(listOf(all));
  // The type is spelled out because it cannot be deduced from a braced list.
  data->connections.setFromVector(listOf<Connection>({connection}));
  return data;
}

}  // namespace bench_documents
