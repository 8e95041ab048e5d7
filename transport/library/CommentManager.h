#pragma once

#include <memory>

#include "transport/Export.h"
#include "transport/protocol/SubserviceManager.h"

namespace transport {

class Comment;
class CommentAttachmentInfo;
class CommentManager;
class CommentTree;
class Report;

/// The depot's factory for the comment managers that the report manager keeps.
TRANSPORT_EXPORT std::shared_ptr<CommentManager> createCommentManager(std::shared_ptr<Connection> connection,
                                                                      std::shared_ptr<Report> report);

/// The comments of one report on its server: read the comment tree, add a comment to the
/// report or to one object of it (`duid`, "-1" for the report as a whole), reply, edit,
/// remove, and download the files attached to comments into the report's cache folder.
///
/// The manager keeps no comments: each answer reaches the host through the operation's
/// voucher (the resource is the tree, the caller's comment updated in place, or a
/// `FileLocation`). A comment with attachments is sent with their files embedded, from a
/// body file of its own.
///
/// Refusals come back at once, in WARNING and without event: UNSUPPORTED_REQUEST (level
/// 2) without the COMMENTS capability; INVALID_ARGUMENTS (level 1) for a missing comment,
/// no connection or server, a zombie report, an add of a level the server does not allow
/// for the report's type, or a required property unset; the request engine's refusal. A
/// removal ends FULFILLED for return codes 0, 1 and 3, WARNING RESOURCE_NOT_FOUND level 0
/// for -1, with the request engine's warning for the codes it reads as failures (2, the
/// bars -2 and -3, which the depot hears of), and WARNING SERVICE_FAILURE level 2 for any
/// other. A read is answered by the tree, an add or an edit by the comment: an answer of
/// the other kind, of neither, or none at all ends WARNING INVALID_MEDIA level 2 and
/// leaves the caller's comment as it was.
///
/// An attachment lands at [cacheDirectoryPath, reportSubdirectory, report uuid,
/// "attachments", comment id, attachment id, name], where the server-given name is made
/// one safe path component first; a partial download never counts as downloaded, and a
/// file on another host is fetched without the session.
///
/// One per report object, kept by the connection's report manager, which sets its depot
/// link. Main thread only.
class TRANSPORT_EXPORT CommentManager : public SubserviceManager {
public:
  static constexpr unsigned TYPE_ID = 50024;
  /// The object name that stands for the report as a whole.
  static constexpr const char* REPORT_LEVEL_DUID = "-1";
  static constexpr const char* ATTACHMENTS_FOLDER = "attachments";
  /// The name an attachment gets when the server's name leaves nothing usable.
  static constexpr const char* FALLBACK_ATTACHMENT_NAME = "attachment";
  /// The longest file name, in bytes, that an attachment gets: a file name's 255 less the
  /// 16 that the download's hidden file beside it (".NAME.XXXXXX.partial") adds, so that
  /// the hidden name carries the whole name.
  static constexpr std::size_t MAX_ATTACHMENT_NAME_BYTES = 239;

  std::shared_ptr<Voucher> getComments();
  /// The comment tree of `duid` (missing or empty: "-1"); every thread's `threadId` and
  /// every attachment info's comment link are filled in.
  std::shared_ptr<Voucher> getComments(const vorn::Text& duid);
  std::shared_ptr<Voucher> addComment(const std::shared_ptr<Comment>& comment);
  /// Adds `comment` on `duid` (missing or empty: "-1"); a comment without `commentId`
  /// is sent with 0. On success the caller's object holds the server's values.
  std::shared_ptr<Voucher> addComment(const std::shared_ptr<Comment>& comment, const vorn::Text& duid);
  /// Adds `reply` as an answer to `parent`, on the parent's object.
  std::shared_ptr<Voucher> replyToComment(const std::shared_ptr<Comment>& parent,
                                          const std::shared_ptr<Comment>& reply);
  std::shared_ptr<Voucher> editComment(const std::shared_ptr<Comment>& comment);
  /// Sends the changed comment; with `duid` "-1" its `elementId` becomes its `objectId`,
  /// and below server version 5 its `createdOn` is stamped now.
  std::shared_ptr<Voucher> editComment(const std::shared_ptr<Comment>& comment, const vorn::Text& duid);
  /// Removes the comment by its id; no resource.
  std::shared_ptr<Voucher> removeComment(const std::shared_ptr<Comment>& comment);
  /// Admission (see above) and sending of any comment request; no capability check.
  std::shared_ptr<Voucher> scheduleRequest(const std::shared_ptr<Request>& request);

  /// Whether `comment` carries attachments; sets each one whose file exists to the
  /// length of that file in base64.
  bool hasAttachment(const std::shared_ptr<Comment>& comment);
  /// The local file of a listed attachment: FULFILLED at once when it is there already,
  /// else downloaded. WARNING RESOURCE_NOT_FOUND (level 2) without info or URL,
  /// CONFIGURATION_ERROR (level 2) when no path can be formed.
  std::shared_ptr<Voucher> getCommentAttachment(const std::shared_ptr<CommentAttachmentInfo>& info);
  /// Where the attachment lives in the cache; empty without configuration, report uuid
  /// or the info's comment.
  vorn::Text getCommentAttachmentFilePath(const std::shared_ptr<CommentAttachmentInfo>& info) const;
  bool isCommentAttachmentDownloaded(const std::shared_ptr<CommentAttachmentInfo>& info) const;
  /// `name` as one safe path component: "/", "\", NUL and control characters become
  /// "_", "", "." and ".." become "attachment", and it is cut to MAX_ATTACHMENT_NAME_BYTES.
  static std::string safeAttachmentName(const vorn::Text& name);

  /// What the server allows for the report's type.
  bool supportsObjectLevelComments() const;
  bool supportsReportLevelComments() const;

  const std::shared_ptr<Report>& getReport() const { return report_; }
  unsigned getWrapperTypeId() const override { return TYPE_ID; }
  std::shared_ptr<CommentManager> getSelf() { return std::static_pointer_cast<CommentManager>(shared_from_this()); }

private:
  friend std::shared_ptr<CommentManager> createCommentManager(std::shared_ptr<Connection> connection,
                                                              std::shared_ptr<Report> report);

  CommentManager(std::shared_ptr<Connection> connection, std::shared_ptr<Report> report);
  static std::shared_ptr<CommentManager> create(std::shared_ptr<Connection> connection, std::shared_ptr<Report> report);

  bool hasCommentsCapability() const;
  void setGuidOrLocation(const std::shared_ptr<Request>& request) const;
  bool isObjectLevelAddCommentRequest(const std::shared_ptr<Request>& request) const;
  bool isReportLevelAddCommentRequest(const std::shared_ptr<Request>& request) const;
  bool supportsComments(bool objectLevel) const;
  static void copyContents(const std::shared_ptr<Comment>& from, const std::shared_ptr<Comment>& to);
  static void initializeCommentAttachmentInfos(const std::shared_ptr<CommentTree>& tree);
  std::shared_ptr<Voucher> commit(const std::shared_ptr<RequestServicer>& servicer,
                                  const std::shared_ptr<Voucher>& voucher);

  void handleServicerUpdate(std::shared_ptr<vorn::PortableEvent> event) override;
  /// A removal the server refused with -1 ends as a remark that the comment is gone;
  /// every other warning ends the voucher as it came.
  void handleServicerWarning(std::shared_ptr<vorn::PortableEvent> event) override;

  std::shared_ptr<Report> report_;
};

}  // namespace transport
