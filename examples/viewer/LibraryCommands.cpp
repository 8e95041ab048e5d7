// The library's commands: `browse` (a folder, from the cache when the server cannot be
// reached), `history` and `comments`.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <transport/transport.h>

#include "Command.h"
#include "DepotHost.h"
#include "transport/reports/ReportManager.h"
#include "vorn/text/PrintableText.h"

namespace viewer {

namespace {

// Declared on the program's top command rather than on a subcommand, so `LibraryTarget::folder`
// asks the stored top command for it.
constexpr const char* DEPOT_OPTION = "--depot";

/// What each library command needs: the depot folder and the connection's name.
struct LibraryTarget {
  // A placeholder until `addLibraryCommands` assigns the real top command; `folder` must not be
  // called before that.
  Command viewer{nullptr};
  std::string connection;
  std::string passwordFile;
  // Looks the option up on each call instead of keeping it, because the target is built before the
  // command line has been parsed. An empty text counts as not given and selects the default
  // folder.
  std::filesystem::path folder() const {
    const std::string given = viewer.optionText(DEPOT_OPTION);
    return given.empty() ? defaultDepotFolder() : std::filesystem::path(given);
  }
};

std::string textOf(const vorn::Text& text) { return std::string(vorn::textView(text)); }

/// A listed folder's location and display name, spelled out; what stands for them when a
/// damaged cache left it without its metadata.
std::string folderLineOf(const std::shared_ptr<transport::Folder>& folder) {
  // The conditional yields a temporary handle, since one branch is `nullptr`; binding it to a
  // const reference keeps it alive to the end of the function.
  const auto& meta = folder ? folder->meta.get() : nullptr;
  if (!meta) return "(no metadata)";
  return vorn::printableText(textOf(meta->resourceId.get())) + "  " +
         vorn::printableText(textOf(meta->displayName.get()));
}

/// A listed report's location and short name, spelled out; what stands for them when a
/// damaged cache or a server's answer left it without its metadata.
std::string reportLineOf(const std::shared_ptr<transport::BaseReport>& report) {
  const auto& meta = report ? report->meta.get() : nullptr;
  if (meta)
    return vorn::printableText(textOf(meta->location.get())) + "  " +
           vorn::printableText(textOf(meta->shortName.get()));
  // The uuid can still tell such a report apart from others in the list; it is used only when both
  // the report and its uuid are there.
  return report && report->uuid.get() ? "(no metadata: " + vorn::printableText(*report->uuid.get()) + ")"
                                      : "(no metadata)";
}

/// The folder that `browse` was given, as the server names it: "/Sales/" is "/Sales", as a
/// folder typed with one slash after it is elsewhere. The root stays "/".
std::string folderLocation(std::string location) {
  // The size test protects the index `size() - 2` and leaves "" and "/" alone. Just a single
  // trailing slash is dropped: "/Sales//" has a slash before its last one and stays as typed.
  if (location.size() > 1 && location.back() == '/' && location[location.size() - 2] != '/') location.pop_back();
  return location;
}

// Logs on, opens the folder from the server or the cache, and prints its header, sub-folders and
// reports. The connection must be found first, as the folder manager and the logon both work on
// it.
void browse(const LibraryTarget& target, const std::string& given) {
  const std::string location = folderLocation(given);
  DepotHost host(target.folder());
  auto connection = host.find(target.connection);
  host.trustFor(*connection);
  auto folders = host.depot().getFolderManager(connection);
  // Handed to both the logon and `openFolder`; the text it holds afterwards explains the offline
  // state in the failure or in the notice below.
  std::string reason;
  // A refused logon says why and ends the command; only an unreachable server leaves
  // the cached folder to show.
  bool offline = !logOnUnlessUnreachable(host, connection, target.passwordFile, reason);
  auto folder = openFolder(host, *folders, location, offline, &reason);
  // A folder that a cached listing names but whose own listing never arrived (or was
  // pruned since) has no content in the cache: shown, it would read as an empty folder.
  if (offline && !folder->isExpanded.get())
    throw Failure("no folder " + location + " in the cache: the server cannot be reached (" + reason + ")");
  // Printed ahead of the listing, so that a reader knows its age is uncertain before reading any
  // entry.
  if (offline)
    std::cout << "offline: the server cannot be reached (" << vorn::printableText(reason)
              << "); this is the cached folder\n";
  // A folder without metadata gets "/" as its header.
  const auto& meta = folder->meta.get();
  // Every name here is the server's, so it is printed as plain text.
  std::cout << "folder: " << (meta ? vorn::printableText(textOf(meta->resourceId.get())) : "/") << "\n";
  // A null list prints nothing, so a folder without sub-folders or reports ends after its header
  // line.
  if (const auto& subFolders = folder->folders.get())
    for (const auto& sub : *subFolders) std::cout << "  folder " << folderLineOf(sub) << "\n";
  if (const auto& reports = folder->reports.get())
    for (const auto& report : *reports) std::cout << "  report " << reportLineOf(report) << "\n";
}

/// Refuses words of `history` that name no action as it takes it, as a usage error and
/// before any request.
void checkHistoryWords(const std::vector<std::string>& words) {
  // No words and a single empty word both give an empty action, which means showing the history.
  const std::string action = words.empty() ? "" : words[0];
  if (action == "remove") {
    // The count includes the action itself: "remove /Sales/Q1" is two words. `history` relies on
    // this when it reads `words[1]`.
    if (words.size() != 2) throw UsageError("history remove takes one LOCATION");
  } else if (words.size() > 1 || (!action.empty() && action != "clear")) {
    throw UsageError("history takes nothing, clear or remove LOCATION");
  }
}

// Checks the words before opening the depot, carries out the action if there is one, then fetches
// and prints the history that results. A removal therefore makes three requests: fetch, remove,
// fetch again.
void history(const LibraryTarget& target, const std::vector<std::string>& words) {
  checkHistoryWords(words);
  DepotHost host(target.folder());
  auto connection = host.find(target.connection);
  host.trustFor(*connection);
  logOn(host, connection, target.passwordFile);
  auto manager = host.depot().getHistoryManager(connection);
  const std::string action = words.empty() ? "" : words[0];
  if (action == "clear") {
    host.await(manager->clearHistory());
  } else if (action == "remove") {
    // Removal takes a report object, not a location, so the history has to be loaded first to have
    // something to search.
    host.await(manager->getHistory());
    std::shared_ptr<transport::Report> found;
    // The loop does not stop at a match, so if several entries are at the location the last one is
    // removed.
    if (const auto& reports = manager->getRootHistoryFolder()->reports.get())
      for (const auto& report : *reports)
        if (isAt(report, words[1])) found = report;
    if (!found) throw Failure("not in the history: " + words[1]);
    host.await(manager->removeFromHistory(found));
  }
  // Fetched after the action, so the lines printed show the state after a clear or removal and not
  // the list loaded before it.
  host.await(manager->getHistory());
  if (const auto& reports = manager->getRootHistoryFolder()->reports.get())
    for (const auto& report : *reports) std::cout << reportLineOf(report) << "\n";
}

struct CommentOptions {
  std::string location;
  // The action followed by its arguments, such as {"reply", "12", "Thanks"}; empty when the
  // comments are only to be shown.
  std::vector<std::string> words;
  // Path of the file to attach; empty when none was given.
  std::string attach;
};

// Waits for the comments and never returns null: the cast gives null both for no answer and for a
// model of another type, and either one throws. Callers can use the tree without a test.
std::shared_ptr<transport::CommentTree> readComments(DepotHost& host, transport::CommentManager& comments) {
  auto tree = std::dynamic_pointer_cast<transport::CommentTree>(host.await(comments.getComments()));
  if (!tree) throw Failure("the server sent no comments");
  return tree;
}

// Calls `visit` for each comment, thread by thread in stored order, passing over null threads,
// null lists and null comments. The visitor cannot end the walk early. `tree` itself must not be
// null.
template <class Visit>
void forEachComment(const std::shared_ptr<transport::CommentTree>& tree, Visit visit) {
  if (!tree->threads.get()) return;
  for (const auto& thread : *tree->threads.get())
    if (thread && thread->comments.get())
      for (const auto& comment : *thread->comments.get())
        if (comment) visit(comment);
}

// Compares ids as decimal text, so a word that is no number simply matches nothing instead of
// failing to parse. "7" finds comment 7, while "07" does not. Throws rather than returning null.
std::shared_ptr<transport::Comment> commentWithId(const std::shared_ptr<transport::CommentTree>& tree,
                                                  const std::string& id) {
  std::shared_ptr<transport::Comment> found;
  forEachComment(tree, [&](const auto& comment) {
    if (std::to_string(comment->commentId.get()) == id) found = comment;
  });
  if (!found) throw Failure("no comment " + id);
  return found;
}

std::shared_ptr<transport::Comment> newComment(const transport::Connection& connection, const std::string& text) {
  auto comment = transport::Comment::create();
  comment->author = connection.userId.get() ? connection.userId.get() : vorn::makeText("guest");
  // The subject is the first line of the text: "Hello\nWorld" gives "Hello". Without a line break
  // `find` returns `npos` and `substr` takes the whole text.
  comment->subject = vorn::makeText(text.substr(0, text.find('\n')));
  comment->text = vorn::makeText(text);
  return comment;
}

// Prints one line per comment, such as "12 (reply to 7)  ann: Thanks", with its attachments below
// it. A parent id of 0 marks a comment that answers no other.
void printComments(const std::shared_ptr<transport::CommentTree>& tree) {
  forEachComment(tree, [](const auto& comment) {
    std::cout << comment->commentId.get();
    if (comment->parentId.get() != 0) std::cout << " (reply to " << comment->parentId.get() << ")";
    std::cout << "  " << vorn::printableText(textOf(comment->author.get())) << ": "
              << vorn::printableText(textOf(comment->text.get())) << "\n";
    // The "12/3" printed here, comment id then attachment id, is the form that `get-attachment`
    // accepts.
    if (const auto& infos = comment->infos.get())
      for (const auto& info : *infos)
        std::cout << "  attachment " << comment->commentId.get() << "/" << info->attachmentId.get() << "  "
                  << vorn::printableText(textOf(info->name.get())) << "\n";
  });
}

/// How many words each action of `comments` takes, itself included.
struct CommentAction {
  std::string_view name;
  std::size_t words;
};
// The empty name stands for showing the comments. An action added here also needs a branch in
// `comments`; without one it would pass the check and merely print the list.
constexpr CommentAction COMMENT_ACTIONS[] = {{"", 0},     {"add", 2},    {"reply", 3},
                                             {"edit", 3}, {"remove", 2}, {"get-attachment", 3}};

/// Refuses words of `comments` that name no action as it takes it, as a usage error and
/// before any request.
void checkCommentWords(const CommentOptions& options) {
  const std::vector<std::string>& words = options.words;
  const std::string action = words.empty() ? "" : words[0];
  const auto* known = std::find_if(std::begin(COMMENT_ACTIONS), std::end(COMMENT_ACTIONS),
                                   [&](const CommentAction& candidate) { return candidate.name == action; });
  if (known == std::end(COMMENT_ACTIONS)) throw UsageError("comments takes add, reply, edit, remove or get-attachment");
  // An exact match is required, which lets `comments` index `words[1]` and `words[2]` without
  // testing the size. A single empty word is refused here, as the empty action takes none.
  if (words.size() != known->words) throw UsageError("comments " + action + ": wrong number of arguments");
  if (action == "get-attachment" && words[1].find('/') == std::string::npos)
    throw UsageError("an attachment is named COMMENT/ATTACHMENT");
  // A file to attach goes with an added comment alone: any other action would drop it unsent.
  if (!options.attach.empty() && action != "add") throw UsageError("--attach goes with comments add alone");
}

// Checks the words, logs on, finds the report and its comment manager, then runs one action. Every
// action but `get-attachment` falls through to the end, where the comments are read and printed.
void comments(const LibraryTarget& target, const CommentOptions& options) {
  checkCommentWords(options);
  DepotHost host(target.folder());
  auto connection = host.find(target.connection);
  logOn(host, connection, target.passwordFile);
  auto report = reportAt(host, connection, options.location);
  auto manager = host.depot().getReportManager(connection)->getCommentManager(report);
  if (!manager) throw Failure("no comments for " + options.location);
  const std::vector<std::string>& words = options.words;
  const std::string action = words.empty() ? "" : words[0];
  if (action == "add") {
    auto comment = newComment(*connection, words[1]);
    if (!options.attach.empty()) {
      auto attachment = transport::CommentAttachment::create();
      // Only the last part of the path becomes the attachment's name: "docs/plan.pdf" is sent as
      // "plan.pdf".
      attachment->name = vorn::makeText(std::filesystem::path(options.attach).filename().string());
      auto data = transport::FileData::create();
      // An absolute path keeps naming the same file whatever the working directory is when the
      // data is read.
      data->path = vorn::makeText(std::filesystem::absolute(options.attach).string());
      attachment->data = data;
      comment->attachments = vorn::MonitoredVector<std::shared_ptr<transport::CommentAttachment>>::create({attachment});
    }
    host.await(manager->addComment(comment));
    // The id is read from the object passed to `addComment`, and only after the wait, since a new
    // comment has been given none here.
    std::cout << "added: " << comment->commentId.get() << "\n";
  } else if (action == "reply") {
    auto reply = newComment(*connection, words[2]);
    // The comment being answered is looked up first, so an unknown id throws before any reply is
    // sent.
    host.await(manager->replyToComment(commentWithId(readComments(host, *manager), words[1]), reply));
    std::cout << "added: " << reply->commentId.get() << "\n";
  } else if (action == "edit") {
    auto comment = commentWithId(readComments(host, *manager), words[1]);
    // Changes the comment as it was just read, so its id and its other fields go along unchanged;
    // the subject is not derived again from the new text.
    comment->text = vorn::makeText(words[2]);
    host.await(manager->editComment(comment));
  } else if (action == "remove") {
    host.await(manager->removeComment(commentWithId(readComments(host, *manager), words[1])));
  } else if (action == "get-attachment") {
    // Splits at the first slash: "12/3" is comment 12, attachment 3. `checkCommentWords` has made
    // sure there is one. With "12/3/4" the attachment part is "3/4", which matches no id and ends
    // in the failure below.
    const auto slash = words[1].find('/');
    auto comment = commentWithId(readComments(host, *manager), words[1].substr(0, slash));
    std::shared_ptr<transport::CommentAttachmentInfo> info;
    if (const auto& infos = comment->infos.get())
      for (const auto& candidate : *infos)
        if (std::to_string(candidate->attachmentId.get()) == words[1].substr(slash + 1)) info = candidate;
    if (!info) throw Failure("no attachment " + words[1]);
    auto file = std::dynamic_pointer_cast<transport::FileLocation>(host.await(manager->getCommentAttachment(info)));
    if (!file) throw Failure("the attachment did not arrive");
    // When the attachment itself goes to standard output, the "written" line is left out, as it
    // would end up among the file's bytes.
    const bool intoOutput = namesStandardOutput(words[2]);
    copyWhole(*file->path.get(), words[2]);
    if (!intoOutput) std::cout << "written: " << vorn::printableText(words[2]) << "\n";
    // Returns before the comments are printed, for the same reason: the listing would follow the
    // attachment into the output.
    return;
  }
  // Reads the comments anew, so the listing includes the change just made. With no action this is
  // the whole of the work.
  printComments(readComments(host, *manager));
}

}  // namespace

// Registers the three commands. The options write into objects held by shared pointers, and the
// callbacks capture those pointers by value, because parsing and running happen after this
// function has returned; references to locals would dangle by then.
void addLibraryCommands(Command app) {
  // One target serves all three commands, so `--connection` and `--password-file` fill the same
  // fields whichever command they follow.
  auto target = std::make_shared<LibraryTarget>();
  target->viewer = app;

  auto browseCommand = app.subcommand("browse", "List a folder's sub-folders and reports");
  auto location = std::make_shared<std::string>();
  browseCommand.option("location", *location, "The folder; the root when left out");
  browseCommand.option("--connection", target->connection, "Its description or a unique prefix of its uuid");
  browseCommand
      .option("--password-file", target->passwordFile,
              "Log on with the password of this file, in place of the stored one")
      .existingFile();
  browseCommand.callback([=] { browse(*target, *location); });

  auto historyCommand = app.subcommand("history", "Show the history, or clear it, or remove one report");
  // A vector takes the action and its argument together; `checkHistoryWords` decides later which
  // combinations are allowed.
  auto historyWords = std::make_shared<std::vector<std::string>>();
  historyCommand.option("action", *historyWords, "clear | remove LOCATION");
  historyCommand.option("--connection", target->connection, "Its description or a unique prefix of its uuid");
  historyCommand
      .option("--password-file", target->passwordFile,
              "Log on with the password of this file, in place of the stored one")
      .existingFile();
  historyCommand.callback([=] { history(*target, *historyWords); });

  auto commentsCommand =
      app.subcommand("comments", "Show a report's comments, or add, reply, edit, remove or get an attachment");
  // Held apart from the target, since the location, words and attachment concern `comments` alone.
  auto commentOptions = std::make_shared<CommentOptions>();
  commentsCommand.option("location", commentOptions->location, "The report").required();
  commentsCommand.option("action", commentOptions->words,
                         "add TEXT | reply ID TEXT | edit ID TEXT | remove ID | get-attachment ID/ATTACHMENT OUT");
  commentsCommand.option("--attach", commentOptions->attach, "A file to attach to an added comment").existingFile();
  commentsCommand.option("--connection", target->connection, "Its description or a unique prefix of its uuid");
  commentsCommand
      .option("--password-file", target->passwordFile,
              "Log on with the password of this file, in place of the stored one")
      .existingFile();
  commentsCommand.callback([=] { comments(*target, *commentOptions); });
}

}  // namespace viewer
