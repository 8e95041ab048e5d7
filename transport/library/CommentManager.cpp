/*
 * Reads, adds, edits and removes the comments of one report and fetches the files attached to
 * them. The comment operations fill a request and pass it to scheduleRequest, which refuses an
 * unfit one with a finished voucher before anything is sent; attachment downloads are started
 * directly. Answers arrive in handleServicerUpdate or handleServicerWarning and end the voucher
 * with a comment, a tree, a file location or a warning. Adding and editing set the caller's
 * comment as the voucher's requested resource, and the answer is written back into that same
 * object. Attachment paths depend on links from each info to its comment, which are set when an
 * answer is read.
 */
#include "transport/library/CommentManager.h"

#include <cmath>

#include "transport/depot/ConnectionManager.h"
#include "transport/depot/Depot.h"
#include "transport/model/TransportModelValidator.h"
#include "transport/protocol/RequestServicer.h"
#include "transport/protocol/TransportWarning.h"
#include "transport/protocol/Voucher.h"
#include "transport/protocol/messages/AddCommentRequest.h"
#include "transport/protocol/messages/EditCommentRequest.h"
#include "transport/protocol/messages/FileDownloadRequest.h"
#include "transport/protocol/messages/GetCommentsRequest.h"
#include "transport/protocol/messages/RemoveCommentRequest.h"
#include "transport/protocol/messages/SinglePropertyResponse.h"
#include "transport/records/Comment.h"
#include "transport/records/CommentAttachment.h"
#include "transport/records/CommentAttachmentInfo.h"
#include "transport/records/CommentThread.h"
#include "transport/records/CommentTree.h"
#include "transport/records/DepotConfiguration.h"
#include "transport/records/FileData.h"
#include "transport/records/FileLocation.h"
#include "transport/records/Report.h"
#include "transport/records/Server.h"
#include "transport/records/ServerConfig.h"
#include "transport/records/SupportedType.h"
#include "transport/reports/ReportManager.h"
#include "vorn/system/Clock.h"
#include "vorn/system/ResourceManager.h"
#include "vorn/text/TimeUtilities.h"

namespace transport {

namespace {

constexpr int RC_OK = 0;
// Ends as RESOURCE_NOT_FOUND at remark level, while the codes other than 0, 1, 3 and this one
// become SERVICE_FAILURE.
constexpr int RC_FAILED = -1;
/// Return codes with which the server says the removal went through with a remark.
constexpr int RC_WARNING = 1;
constexpr int RC_INCOMPLETE = 3;
/// The first server version that stamps an edited comment's time itself.
constexpr int STAMPS_EDITS_FROM = 5;
/// A thread whose first comment names this parent asks the next comment for its id.
constexpr int NO_THREAD = -1;
// One byte stands in for one byte, so replacing never changes the length of a name.
constexpr char REPLACEMENT = '_';
/// The control characters: below the blank, and DEL.
constexpr unsigned char FIRST_PRINTABLE = 0x20;
constexpr unsigned char DELETE_CHARACTER = 0x7f;
/// UTF-8: the top two bits of a continuation byte, and the lead bytes of sequences of
/// two, three and four bytes.
constexpr unsigned char CONTINUATION_MASK = 0xC0;
constexpr unsigned char CONTINUATION_BITS = 0x80;
constexpr unsigned char LEAD_OF_TWO = 0xC0;
constexpr unsigned char LEAD_OF_THREE = 0xE0;
constexpr unsigned char LEAD_OF_FOUR = 0xF0;

std::shared_ptr<TransportWarning> warning(int type, vorn::WarningLevel::type level) {
  return TransportWarning::create(type, level);
}

// The voucher belongs to no servicer and is already in WARNING when the caller gets it, so the
// caller has to look at its type at once.
std::shared_ptr<Voucher> refusal(int type, vorn::WarningLevel::type level) {
  auto voucher = Voucher::create();
  voucher->setType(Voucher::WARNING);
  voucher->setWarning(warning(type, level));
  return voucher;
}

std::shared_ptr<Voucher> invalidArguments() {
  // The comment manager's own refusals are of level 1.
  return refusal(TransportWarning::INVALID_ARGUMENTS, vorn::WarningLevel::FAILURE);
}

// A null and an empty duid both mean the report as a whole; any other value is passed through
// unchanged.
vorn::Text duidOrReportLevel(const vorn::Text& duid) {
  if (!vorn::textView(duid).empty()) return duid;
  return vorn::makeText(CommentManager::REPORT_LEVEL_DUID);
}

// An unknown server counts as version 0, older than every version tested for. In editComment that
// means the time is stamped here.
int schemaVersionOf(const std::shared_ptr<Connection>& connection) {
  if (!connection || !connection->server.get()) return 0;
  return connection->server.get()->versionId.get();
}

// Base64 writes four characters for each started group of three bytes, and the added 2 rounds up.
// Ten bytes give 12 / 3 = 4 groups and 16 characters; an empty file gives 0.
std::size_t base64Length(std::uintmax_t bytes) { return static_cast<std::size_t>((bytes + 2) / 3 * 4); }

}  // namespace

std::shared_ptr<CommentManager> createCommentManager(std::shared_ptr<Connection> connection,
                                                     std::shared_ptr<Report> report) {
  return CommentManager::create(std::move(connection), std::move(report));
}

// The report may be null: the methods that use it test for that and then refuse or answer with
// nothing.
CommentManager::CommentManager(std::shared_ptr<Connection> connection, std::shared_ptr<Report> report)
    : SubserviceManager(std::move(connection)), report_(std::move(report)) {}

std::shared_ptr<CommentManager> CommentManager::create(std::shared_ptr<Connection> connection,
                                                       std::shared_ptr<Report> report) {
  return std::shared_ptr<CommentManager>(new CommentManager(std::move(connection), std::move(report)));
}

bool CommentManager::hasCommentsCapability() const {
  return ConnectionManager::hasCapability(getConnection(), Capability::COMMENTS);
}

// ----- what the server allows

bool CommentManager::supportsComments(bool objectLevel) const {
  const std::shared_ptr<Connection>& connection = getConnection();
  // Support has to be stated by the server. If any piece on the way to its list of types is
  // missing, the answer is no.
  if (!connection || !connection->server.get() || !report_ || !report_->meta.get()) return false;
  const auto& configuration = connection->server.get()->meta.get();
  if (!configuration || !configuration->supportedTypes.get()) return false;
  const vorn::Text& type = report_->meta.get()->type.get();
  for (const auto& supported : *configuration->supportedTypes.get()) {
    if (!supported || !vorn::textEquals(supported->name.get(), type)) continue;
    // A matching type without the wanted flag does not end the search, so a later entry of the
    // same name can still grant it.
    if (objectLevel ? supported->supportsObjectLevelComments.get() : supported->supportsReportLevelComments.get())
      return true;
  }
  return false;
}

bool CommentManager::supportsObjectLevelComments() const { return supportsComments(true); }
bool CommentManager::supportsReportLevelComments() const { return supportsComments(false); }

bool CommentManager::isReportLevelAddCommentRequest(const std::shared_ptr<Request>& request) const {
  auto add = std::dynamic_pointer_cast<AddCommentRequest>(request);
  if (!add) return false;
  const vorn::Text& duid = add->duid.get();
  // The report level has two spellings: the report's own guid as duid, or REPORT_LEVEL_DUID. The
  // first can only be seen once setGuidOrLocation has filled the guid. The leading test keeps a
  // missing duid from being compared with a missing guid.
  return (duid && vorn::textEquals(duid, add->guid.get())) || vorn::textView(duid) == REPORT_LEVEL_DUID;
}

bool CommentManager::isObjectLevelAddCommentRequest(const std::shared_ptr<Request>& request) const {
  // A plain negation, so it also holds for requests that add no comment at all. scheduleRequest
  // therefore tests the request's type before it asks.
  return !isReportLevelAddCommentRequest(request);
}

void CommentManager::setGuidOrLocation(const std::shared_ptr<Request>& request) const {
  const auto& meta = report_ ? report_->meta.get() : nullptr;
  if (!meta) return;
  // The GUID wins and the location is used only without one, so at most one of the two is written.
  // A report with neither leaves the request as it was.
  const bool byGuid = !vorn::textView(meta->GUID.get()).empty();
  const bool byLocation = !byGuid && !vorn::textView(meta->location.get()).empty();
  auto apply = [&](auto& typed) {
    if (byGuid) typed.guid = meta->GUID.get();
    if (byLocation) typed.location = meta->location.get();
  };
  // The request types with these two fields are tried in turn. A removal matches none of them and
  // goes out with the comment's id alone.
  if (auto get = std::dynamic_pointer_cast<GetCommentsRequest>(request)) apply(*get);
  if (auto add = std::dynamic_pointer_cast<AddCommentRequest>(request)) apply(*add);
  if (auto edit = std::dynamic_pointer_cast<EditCommentRequest>(request)) apply(*edit);
}

// ----- operations

std::shared_ptr<Voucher> CommentManager::getComments() { return getComments(nullptr); }

std::shared_ptr<Voucher> CommentManager::getComments(const vorn::Text& duid) {
  if (!hasCommentsCapability()) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  auto request = GetCommentsRequest::create();
  // The overload without a duid passes null, which becomes the report level here.
  request->duid = duidOrReportLevel(duid);
  setGuidOrLocation(request);
  return scheduleRequest(request);
}

std::shared_ptr<Voucher> CommentManager::addComment(const std::shared_ptr<Comment>& comment) {
  return addComment(comment, nullptr);
}

std::shared_ptr<Voucher> CommentManager::addComment(const std::shared_ptr<Comment>& comment, const vorn::Text& duid) {
  if (!hasCommentsCapability()) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!comment) return invalidArguments();
  auto request = AddCommentRequest::create();
  // The attachments' files are embedded in the body, so it goes to a file first.
  request->serializeToFile = hasAttachment(comment);
  request->comment = comment;
  request->duid = duidOrReportLevel(duid);
  // Gives a comment without an id of its own the id 0, on the caller's object; an id already set
  // is kept.
  if (!comment->commentId.hasNonNullOverride()) comment->commentId = 0;
  // Has to come before scheduleRequest, which compares the duid with the guid to tell a
  // report-level comment from an object-level one.
  setGuidOrLocation(request);
  std::shared_ptr<Voucher> voucher = scheduleRequest(request);
  // handleServicerUpdate looks for this comment and copies the server's values into it. Without it
  // the caller's object would keep its old id and the voucher would hand out another one.
  voucher->setRequestedResource(comment);
  return voucher;
}

std::shared_ptr<Voucher> CommentManager::replyToComment(const std::shared_ptr<Comment>& parent,
                                                        const std::shared_ptr<Comment>& reply) {
  if (!hasCommentsCapability()) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!parent || !reply) return invalidArguments();
  // The reply is changed in place and goes to the same element as its parent. A reply to comment
  // 12 that has no element gets parentId 12 and the report-level duid.
  reply->parentId = parent->commentId.get();
  const vorn::Text& element = parent->elementId.get();
  return addComment(reply, vorn::textView(element).empty() ? vorn::makeText(REPORT_LEVEL_DUID) : element);
}

std::shared_ptr<Voucher> CommentManager::editComment(const std::shared_ptr<Comment>& comment) {
  return editComment(comment, vorn::makeText(REPORT_LEVEL_DUID));
}

std::shared_ptr<Voucher> CommentManager::editComment(const std::shared_ptr<Comment>& comment, const vorn::Text& duid) {
  if (!hasCommentsCapability()) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!comment) return invalidArguments();
  auto request = EditCommentRequest::create();
  request->comment = comment;
  // Passed on as given, without the fallback to the report level that getComments and addComment
  // apply.
  request->duid = duid;
  setGuidOrLocation(request);
  // At report level the comment's object id takes the place of its element id. This and the time
  // below are written to the caller's comment before the request is checked, so they stay even
  // when scheduleRequest refuses.
  if (vorn::textView(duid) == REPORT_LEVEL_DUID) comment->elementId = comment->objectId.get();
  // From version 5 on the server sets the time itself, so createdOn is left alone. Version 4, or
  // an unknown server counted as 0, gets the device's time.
  if (schemaVersionOf(getConnection()) < STAMPS_EDITS_FROM)
    comment->createdOn = vorn::makeText(vorn::TimeUtilities::formatTimestamp(vorn::Clock::current().now()));
  std::shared_ptr<Voucher> voucher = scheduleRequest(request);
  voucher->setRequestedResource(comment);
  return voucher;
}

std::shared_ptr<Voucher> CommentManager::removeComment(const std::shared_ptr<Comment>& comment) {
  if (!hasCommentsCapability()) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!comment) return invalidArguments();
  auto request = RemoveCommentRequest::create();
  // Only the id is sent, and the voucher gets no requested resource: a removal is answered with a
  // bare status and ends without one.
  request->id = comment->commentId.get();
  return scheduleRequest(request);
}

std::shared_ptr<Voucher> CommentManager::scheduleRequest(const std::shared_ptr<Request>& request) {
  const std::shared_ptr<Connection>& connection = getConnection();
  // The common gate for the comment operations. A zombie report is refused for reads as well as
  // for changes.
  if (!request || !connection || !connection->server.get() || !report_ || report_->isZombie.get())
    return invalidArguments();
  // Only additions are checked against the levels the server allows for the report's type; reads,
  // edits and removals pass on to the validator.
  if (std::dynamic_pointer_cast<AddCommentRequest>(request)) {
    // The level has to be both asked for and supported. Where a type allows report-level comments
    // only, an addition with an element's duid fails both halves and is refused.
    const bool admitted = (supportsObjectLevelComments() && isObjectLevelAddCommentRequest(request)) ||
                          (supportsReportLevelComments() && isReportLevelAddCommentRequest(request));
    if (!admitted) return invalidArguments();
  }
  auto validator = TransportModelValidator::create(schemaVersionOf(connection));
  // The rules are those of the server's schema version, so the same request may pass for one
  // server and be refused for another. One finding is enough to refuse.
  if (validator->validate(request, TransportModelValidator::UNLIMITED, true) > 0) return invalidArguments();
  return start(makeServicer(request));
}

// ----- attachments

bool CommentManager::hasAttachment(const std::shared_ptr<Comment>& comment) {
  // More than a question: on the way it also writes the size of each readable file into its
  // attachment. The answer depends only on the list not being empty, so entries that are null or
  // whose file is missing still count.
  if (!comment || !comment->attachments.get() || comment->attachments.get()->empty()) return false;
  auto resources = vorn::ResourceManager::getSharedInstance();
  for (const auto& attachment : *comment->attachments.get()) {
    // An attachment without a path keeps the size it had and does not stop the others from being
    // measured.
    if (!attachment || !attachment->data.get() || !attachment->data.get()->path.get()) continue;
    std::shared_ptr<vorn::FileInfo> info = resources->getFileInfo(attachment->data.get()->path.get());
    // The body carries the file in base64, so that is the size the server receives.
    if (info && info->exists && !info->isDirectory) attachment->size = static_cast<int>(base64Length(info->size));
  }
  return true;
}

// Turns a name from the server into a single path component. Separators and control characters
// become underscores, so "a/b.txt" gives "a_b.txt" and adds no folder level.
std::string CommentManager::safeAttachmentName(const vorn::Text& name) {
  std::string safe;
  for (char c : vorn::textView(name)) {
    // A plain char may be signed; without the cast the bytes of a UTF-8 sequence could be
    // negative, count as below the blank and be replaced.
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < FIRST_PRINTABLE || byte == DELETE_CHARACTER;
    safe.push_back(c == '/' || c == '\\' || control ? REPLACEMENT : c);
  }
  // The limit counts bytes and not characters, so the cut can fall inside a UTF-8 sequence.
  if (safe.size() > MAX_ATTACHMENT_NAME_BYTES) {
    safe.resize(MAX_ATTACHMENT_NAME_BYTES);
    // Not half a character: a UTF-8 sequence that the cut left incomplete goes whole.
    std::size_t start = safe.size();
    while (start > 0 && (static_cast<unsigned char>(safe[start - 1]) & CONTINUATION_MASK) == CONTINUATION_BITS) --start;
    // start now stands just behind the last lead byte. It is 0 only if the whole rest is
    // continuation bytes; then there is no lead to judge by and the cut stays as it is.
    if (start > 0) {
      const auto lead = static_cast<unsigned char>(safe[start - 1]);
      const std::size_t length = lead >= LEAD_OF_FOUR ? 4 : lead >= LEAD_OF_THREE ? 3 : lead >= LEAD_OF_TWO ? 2 : 1;
      // Say a three-byte character was cut after its second byte. Its lead stands at size - 2, and
      // size - 2 + 3 is larger than size, so both bytes go. A character that ends exactly at the
      // cut gives an equal sum and stays.
      if (start - 1 + length > safe.size()) safe.resize(start - 1);
    }
  }
  // Tested last, on the finished name: "." and ".." would name a folder, and an empty name no file
  // at all. "../x" has already become ".._x" and is kept.
  if (safe.empty() || safe == "." || safe == "..") return FALLBACK_ATTACHMENT_NAME;
  return safe;
}

vorn::Text CommentManager::getCommentAttachmentFilePath(const std::shared_ptr<CommentAttachmentInfo>& info) const {
  std::shared_ptr<Depot> depot = getDepot();
  std::shared_ptr<ReportManager> reports = depot ? depot->getReportManager(getConnection()) : nullptr;
  // Null here and below means that no path can be formed; it says nothing about whether the file
  // exists.
  if (!info || !reports || !report_) return nullptr;
  // This link is set by initializeCommentAttachmentInfos or copyContents. An info that passed
  // through neither may lack it, and without the comment's id there is no path.
  std::shared_ptr<Comment> comment = info->comment.get();
  if (!comment) return nullptr;
  // The report's own folder (its uuid given when it has none yet), which the report's
  // clean-up removes with everything in it.
  vorn::Text folder = reports->getReportSubdirectoryPath(report_, false);
  if (!folder) return nullptr;
  // Both ids are part of the path, so files of the same name stay apart: attachment 2 of comment
  // 7, "plan.pdf", ends in 7/2/plan.pdf below the attachments folder.
  return vorn::ResourceManager::getSharedInstance()->getFullyQualifiedFileName(
      {folder, vorn::makeText(ATTACHMENTS_FOLDER), vorn::makeText(std::to_string(comment->commentId.get())),
       vorn::makeText(std::to_string(info->attachmentId.get())), vorn::makeText(safeAttachmentName(info->name.get()))});
}

bool CommentManager::isCommentAttachmentDownloaded(const std::shared_ptr<CommentAttachmentInfo>& info) const {
  vorn::Text path = getCommentAttachmentFilePath(info);
  if (!path) return false;
  std::shared_ptr<vorn::FileInfo> file = vorn::ResourceManager::getSharedInstance()->getFileInfo(path);
  // A directory at that path does not count as the file.
  return file && file->exists && !file->isDirectory;
}

std::shared_ptr<Voucher> CommentManager::getCommentAttachment(const std::shared_ptr<CommentAttachmentInfo>& info) {
  if (!hasCommentsCapability()) return getWarningVoucher(TransportWarning::UNSUPPORTED_REQUEST);
  if (!info || vorn::textView(info->urlString.get()).empty())
    return getWarningVoucher(TransportWarning::RESOURCE_NOT_FOUND);
  vorn::Text path = getCommentAttachmentFilePath(info);
  // The address was there, so what is missing is local: the depot, its report manager, the report,
  // its folder or the info's comment.
  if (!path) return getWarningVoucher(TransportWarning::CONFIGURATION_ERROR);
  // A file already on the device is answered at once and no request is started. Its presence alone
  // decides; it is not compared with the server's copy. The voucher carries a FileLocation just as
  // after a download, so callers can treat both alike.
  if (isCommentAttachmentDownloaded(info)) {
    auto location = FileLocation::create();
    location->path = path;
    auto voucher = Voucher::create();
    // The resource goes in before the type, so that the voucher is never fulfilled without its
    // location.
    voucher->setRequestedResource(location);
    voucher->setType(Voucher::FULFILLED);
    return voucher;
  }
  auto request = FileDownloadRequest::create();
  request->url = info->urlString.get();
  // The engine writes beside the target and renames at the end, so a partial file never
  // sits at this path.
  request->directDownloadPath = path;
  return start(makeServicer(request));
}

// ----- answers

void CommentManager::copyContents(const std::shared_ptr<Comment>& from, const std::shared_ptr<Comment>& to) {
  // Copies field by field so that the caller's object stays the same one and only its values
  // change. A field added to Comment has to be added here too, or the server's value for it is
  // lost after an add or an edit.
  if (!from || !to) return;
  to->xmlElementName = from->xmlElementName.get();
  to->author = from->author.get();
  to->createdOn = from->createdOn.get();
  to->elementId = from->elementId.get();
  to->commentId = from->commentId.get();
  to->objectId = from->objectId.get();
  to->objectType = from->objectType.get();
  to->parentId = from->parentId.get();
  to->priority = from->priority.get();
  to->subject = from->subject.get();
  to->text = from->text.get();
  to->attachments = from->attachments.get();
  // The infos came linked to the answer's comment or to none. The loop that follows links them to
  // the receiving one, whose id getCommentAttachmentFilePath needs.
  to->infos = from->infos.get();
  if (const auto& infos = to->infos.get())
    for (const auto& info : *infos)
      if (info) info->comment = to;
}

// Completes a tree from the server in place: each thread gets its id and each attachment info the
// link to its comment. Missing threads, comments and infos are passed over.
void CommentManager::initializeCommentAttachmentInfos(const std::shared_ptr<CommentTree>& tree) {
  if (!tree || !tree->threads.get()) return;
  for (const auto& thread : *tree->threads.get()) {
    if (!thread || !thread->comments.get()) continue;
    for (const auto& comment : *thread->comments.get()) {
      if (!comment) continue;
      // A reply names the thread by its parent, a first comment by its own id. Comment 40 with
      // parent 0 gives 40, and so does its reply 41 with parent 40.
      const int id = comment->parentId.get() != 0 ? comment->parentId.get() : comment->commentId.get();
      // With a parent of -1 the next comment is asked. If none gives a usable id, the thread's id
      // stays as it was.
      if (id == NO_THREAD) continue;
      thread->threadId = id;
      break;
    }
    // A loop of its own because the one above stops at the first usable id, while the links are
    // needed on every comment.
    for (const auto& comment : *thread->comments.get()) {
      if (!comment || !comment->infos.get()) continue;
      for (const auto& info : *comment->infos.get())
        if (info) info->comment = comment;
    }
  }
}

void CommentManager::handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  // Each step allows for the one before to be missing, so an event that does not fit still reaches
  // the base class at the end instead of failing here.
  const std::shared_ptr<RequestServicer> servicer = update ? update->getServicer() : nullptr;
  const std::shared_ptr<Response> response = servicer ? servicer->getResponse() : nullptr;
  if (update && update->getType() == ServicerUpdate::WARNING && response && response->responseStatus.get() &&
      response->responseStatus.get()->returnCode.get() == RC_FAILED &&
      std::dynamic_pointer_cast<RemoveCommentRequest>(servicer->getRequest()) &&
      lookupCommitment(servicer.get()).second) {
    // A removal refused with -1 names a comment the server no longer has, whatever the
    // reason: a remark, not a failure. Every other code ends as the request engine read
    // it, so that a bar (blacklist, whitelist) reaches the depot as on any request.
    return endVoucher(servicer, ServicerUpdate::WARNING, nullptr,
                      warning(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::REMARK), false);
  }
  // Whatever is not a refused removal with a known voucher is left to the base class, with the
  // event unchanged.
  SubserviceManager::handleServicerWarning(event);
}

void CommentManager::handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) {
  auto update = std::dynamic_pointer_cast<ServicerUpdate>(event);
  if (!update || !update->getServicer()) return;
  const std::shared_ptr<RequestServicer> servicer = update->getServicer();
  const std::shared_ptr<Voucher> voucher = openVoucherOrClear(servicer);
  if (!voucher) return;
  // Ends the voucher with a warning and without a resource. Every failure below goes through here,
  // so that no path leaves the voucher open.
  auto fail = [&](int type, vorn::WarningLevel::type level) {
    endVoucher(servicer, ServicerUpdate::WARNING, nullptr, warning(type, level), false);
  };
  const std::shared_ptr<Response> response = servicer->getResponse();
  // Three shapes of answer are told apart in this order: a comment or a tree, a bare status, and
  // no response object at all, which is how a download ends.
  if (auto single = std::dynamic_pointer_cast<SinglePropertyResponse>(response)) {
    // A read is answered by the tree, an add or an edit by the comment: the other kind
    // answers nothing that was asked, and would hand the host a resource of a kind it
    // did not ask for (or overwrite its comment with one it did not send).
    const bool read = std::dynamic_pointer_cast<GetCommentsRequest>(servicer->getRequest()) != nullptr;
    if (const auto& comment = single->comment.get(); comment && !read) {
      auto own = std::dynamic_pointer_cast<Comment>(voucher->getRequestedResource());
      // No comment was left on the voucher to fill, so the server's own object becomes the
      // resource.
      if (!own) return endVoucher(servicer, ServicerUpdate::UPDATE, comment, nullptr);
      // The caller's comment object takes the server's values and stays the resource.
      copyContents(comment, own);
      return endVoucher(servicer, ServicerUpdate::UPDATE, own, nullptr);
    }
    if (const auto& tree = single->commentTree.get(); tree && read) {
      // Done before the voucher ends, because the host may use the thread ids and ask for
      // attachment paths as soon as it has the tree.
      initializeCommentAttachmentInfos(tree);
      return endVoucher(servicer, ServicerUpdate::UPDATE, tree, nullptr);
    }
    // Reached when the response is empty or holds the kind that was not asked for.
    return fail(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE);
  }
  if (response) {
    // A response without a status says neither yes nor no, so it is not taken for a success.
    if (!response->responseStatus.get())
      return fail(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE);
    const int code = response->responseStatus.get()->returnCode.get();
    // Codes 1 and 3 count as success like 0: the comment is gone, and the server's remark does not
    // turn the removal into a failure.
    if (code == RC_OK || code == RC_WARNING || code == RC_INCOMPLETE) {
      // Only a removal is answered with a bare status: a success that answers a read, an
      // add or an edit brings neither the comment nor the tree.
      if (!std::dynamic_pointer_cast<RemoveCommentRequest>(servicer->getRequest()))
        return fail(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE);
      return fulfil(servicer, nullptr);
    }
    // The same reading of -1 as in handleServicerWarning, for a status that arrives as an ordinary
    // update; here it applies to any request.
    if (code == RC_FAILED) return fail(TransportWarning::RESOURCE_NOT_FOUND, vorn::WarningLevel::REMARK);
    return fail(TransportWarning::SERVICE_FAILURE, vorn::WarningLevel::SEVERE_FAILURE);
  }
  // Without a response object only a download can have succeeded, since its result is the file on
  // the device. Anything else brought nothing that can be read.
  auto download = std::dynamic_pointer_cast<FileDownloadRequest>(servicer->getRequest());
  if (!download || !download->directDownloadPath.get())
    return fail(TransportWarning::INVALID_MEDIA, vorn::WarningLevel::SEVERE_FAILURE);
  auto location = FileLocation::create();
  // The path getCommentAttachment put into the request, so the host gets the same location that a
  // later call finds for the file already there.
  location->path = download->directDownloadPath.get();
  endVoucher(servicer, ServicerUpdate::UPDATE, location, nullptr);
}

}  // namespace transport
