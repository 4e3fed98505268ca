// The meeting service's handling of pushed server commands: each command changes the meeting and
// member records on thread 3, drives the media engine and tells the in-room listener. Each change
// is kept in the pushed changes, so an answer asked for before it does not undo it, wherever the
// member it is about was when it came: listed, in the member cache or not known yet. A member the
// server listed and the channel has not reported yet takes the change in its cached record,
// untold, and is admitted with it.
#include <list>
#include <utility>

#include "http/http_json.h"
#include "http/reply_codes.h"
#include "kit/kit_lock.h"
#include "kit_log.h"
#include "manager/rtc_manager.h"
#include "services/ov_convena.h"
#include "services/rovoriv/get_info_response.h"
#include "services/rovoriv/member_info.h"
#include "services/rovoriv/rovoriv_command.h"
#include "services/rovoriv_service.h"
#include "services/rovoriv_service_internal.h"

namespace ovroom {

using rovoriv_service_internal::kHostRole;
using rovoriv_service_internal::kLocked;
using rovoriv_service_internal::kMemberRole;

namespace {

// Status 2 is also what hand subtype 2 maps to in onRovorivHandsUpChanged; -1 takes the place of
// the handsUpTime a pushed hand command carries.
const HandsUpInfo kHandDown{2, -1};

int MediaState(const MemberFields& fields, bool audio) {
  return audio ? fields.audio : fields.video;
}

}  // namespace

void RovorivService::onChannelCommand(InRoomControlType type, int subType,
                                      const std::string& content) {
  KIT_LOG(ALOG_LEVEL_INFO) << "Received channel command, command type: " << static_cast<int>(type)
                           << ", command subtype : " << subType
                           << ", content: " << MaskedBodyForLog(content) << ALOGEnd();
  postToThread([this, type, subType, content] { dispatchChannelCommand(type, subType, content); });
}

// A command passes the status test, gets a processer set up with its content, opens a push in
// pushedChanges_ and then reaches one handler by its type number. A type without a processer is
// dropped before the push is opened.
void RovorivService::dispatchChannelCommand(InRoomControlType type, int subType,
                                            const std::string& content) {
  if (status_ != kRovorivConnected) {
    KIT_LOG(ALOG_LEVEL_INFO) << "Current meeting status is not connected." << ALOGEnd();
    // The server changed its records before it pushed: a re-sync asked from here on holds the
    // change (see where pushDroppedMeanwhile_ is read).
    pushDroppedMeanwhile_ = true;
    return;
  }
  std::unique_ptr<CommandProcesserBase> command = CreateRovorivCommandProcesser(type);
  if (!command) return;
  command->init(static_cast<int>(type), subType, content);
  pushedChanges_.beginPush();
  switch (static_cast<int>(type)) {
    case 60:
    case 61:
    case 62:
    case 63:
      // The static casts here and below rely on CreateRovorivCommandProcesser making the matching
      // class for the type; nothing checks it at run time.
      onRovorivWhiteboardChanged(static_cast<const RovorivWhiteboardProcesser&>(*command));
      break;
    case 100:
      onRovorivAudioChanged(*command);
      break;
    case 101:
      onRovorivVideoChanged(*command);
      break;
    case 102:
      onRovorivFocusChanged(*command);
      break;
    case 103:
      onRovorivHostChanged(*command);
      break;
    case 104:
      onRovorivNicknameChanged(*command);
      break;
    case 105:
      onRovorivScreenShareChanged(*command);
      break;
    case 106: {
      std::shared_ptr<RovorivInfo> record = currentRecord();
      // Only a command whose channel is that of the current meeting starts a re-sync; one for
      // another channel, or with no record, is ignored.
      if (record && record->read().avRoomCid == command->getRoomCid())
        syncMembersAfterJoin(false, nullptr);
      break;
    }
    case 107: {
      std::shared_ptr<RovorivInfo> record = currentRecord();
      if (!record) break;
      const int join_control = static_cast<int>(command->joinControlType);
      record->update([&](RovorivFields& fields) { fields.joinControlType = join_control; });
      pushedChanges_.markRoom(PushedChanges::kRoomLock);
      tellInRoom([=](IOVInRoomServiceListener* listener) {
        listener->onRoomLockChanged(join_control == kLocked);
      });
      break;
    }
    case 111:
      onRovorivHandsUpChanged(static_cast<const RovorivHandsUpProcesser&>(*command));
      break;
    case 114:
      onRovorivLiveStatusChanged(static_cast<const LiveStreamStatusProcesser&>(*command));
      break;
    case 115: {
      const InviteInfo invite = static_cast<const InviteProcesser&>(*command).invite;
      tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onInviteInfo(invite); });
      break;
    }
    default:
      break;
  }
}

void RovorivService::onRovorivFocusChanged(const CommandProcesserBase& command) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  const std::string oper = command.getOperUser();
  const bool focus = command.isFocus;
  // Losing the focus clears the recorded account, but the event still carries the account the
  // command names: with oper "a" and focus false the record holds "" and the listener gets "a".
  record->update([&](RovorivFields& fields) { fields.focusAccountId = focus ? oper : ""; });
  pushedChanges_.markRoom(PushedChanges::kFocus);
  tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onFocusChanged(oper, focus); });
}

void RovorivService::onRovorivHostChanged(const CommandProcesserBase& command) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  const std::string oper = command.getOperUser();
  // A push that names no host changes nothing; past this point it would demote the old host
  // without a new one.
  if (oper.empty()) return;
  // A new host the list does not hold yet (waiting in the member cache, or its fetch under way)
  // is admitted with the host's role, and the old host is left with a member's; the listed
  // members take their roles from the re-sync's answer.
  pushToMembers(PushedChanges::Target::Everyone(), [oper](MemberFields& fields) {
    // Tested first, so a push naming the present host keeps that role instead of demoting it. If
    // "a" was host and "b" is named, "a" becomes a member and "b" the host.
    if (fields.accountId == oper)
      fields.roleType = kHostRole;
    else if (fields.roleType == kHostRole)
      fields.roleType = kMemberRole;
  });
  record->update([&](RovorivFields& fields) { fields.hostAccountId = oper; });
  pushedChanges_.markRoom(PushedChanges::kHost);
  // The listener is told from the re-sync's callback, not here, because the listed members get
  // their new roles with the answer.
  syncMembersAfterJoin(false, [this, oper] {
    tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onHostChanged({oper}); });
  });
}

void RovorivService::onRovorivNicknameChanged(const CommandProcesserBase& command) {
  const std::string nick = command.nick;
  // One edit serves the pushed changes, the cached record and the listed record, so the three
  // cannot drift apart.
  const PushedChanges::MemberEdit edit = [nick](MemberFields& fields) { fields.nickName = nick; };
  // An empty account is kept out, because pushToMembers takes an empty accountId as a request to
  // look up by uid.
  if (!command.userId.empty()) pushToMembers(PushedChanges::Target::Account(command.userId), edit);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  std::shared_ptr<MemberInfo> member = AsMemberInfo(getMember(command.userId));
  if (!member) return;
  tellInRoom([account = command.userId, nick](IOVInRoomServiceListener* listener) {
    listener->onMemberNicknameChanged(account, nick);
  });
  member->update(edit);
}

void RovorivService::onRovorivAudioChanged(const CommandProcesserBase& command) {
  const int sub = command.getSubType();
  const int state = static_cast<int>(command.muteAudio);
  const std::string oper = command.getOperUser();
  std::shared_ptr<RovorivInfo> record = currentRecord();
  // No operator account means that the command is for the whole meeting, and only then do the
  // meeting-wide flags change.
  if (oper.empty()) {
    if (record && (sub == 1 || sub == 2 || sub == 3)) {
      record->update([&](RovorivFields& fields) {
        // Subtype 1 gives all muted without leave to unmute, 2 all muted with leave, 3 not muted
        // with leave. Other subtypes leave the record alone.
        fields.audioAllMute = sub != 3;
        fields.allowSelfAudioOn = sub != 1;
      });
      pushedChanges_.markRoom(PushedChanges::kAudioAllMute);
      pushedChanges_.markRoom(PushedChanges::kAllowSelfAudioOn);
    }
    if (sub == 1 || sub == 2 || sub == 3) {
      tellInRoom([=](auto* listener) { listener->onAllAudioMuteChanged(sub != 3); });
    }
    tellInRoom([](auto* listener) { listener->onActiveSpeakerChanged("", ""); });
    tellInRoom([=](auto* listener) { listener->onAllowSelfAudioOnChanged(sub != 1); });
  }
  // Comes after the record update, as applyMediaCommand reads the all-mute and self-unmute flags
  // back from the record.
  applyMediaCommand(command, true, state);
}

void RovorivService::onRovorivVideoChanged(const CommandProcesserBase& command) {
  const int sub = command.getSubType();
  const int state = static_cast<int>(command.muteVideo);
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (command.getOperUser().empty()) {
    if (record && (sub == 1 || sub == 2 || sub == 3)) {
      record->update([&](RovorivFields& fields) {
        fields.videoAllMute = sub != 3;
        fields.allowSelfVideoOn = sub != 1;
      });
      pushedChanges_.markRoom(PushedChanges::kVideoAllMute);
      pushedChanges_.markRoom(PushedChanges::kAllowSelfVideoOn);
    }
    if (sub == 1 || sub == 2 || sub == 3) {
      tellInRoom([=](auto* listener) { listener->onAllVideoMuteChanged(sub != 3); });
    }
    tellInRoom([=](auto* listener) { listener->onAllowSelfVideoOnChanged(sub != 1); });
  }
  applyMediaCommand(command, false, state);
}

// Builds one edit for a member's record, hands it to the pushed changes and the member cache, then
// walks the listed members, where it also drives the own media and tells the listener. A state of
// 1 is on; an empty operator means the whole meeting.
void RovorivService::applyMediaCommand(const CommandProcesserBase& command, bool audio, int state) {
  const int sub = command.getSubType();
  const std::string oper = command.getOperUser();
  std::shared_ptr<RovorivInfo> record = currentRecord();
  const RovorivFields room = record ? record->read() : RovorivFields();
  std::shared_ptr<AccountInfo> account = ownAccount();
  const std::string own = account ? account->accountId : std::string();
  // The account and record tests keep two empty ids from counting as a match.
  const bool own_is_host = account && record && room.hostAccountId == own;
  // The host of the meeting keeps its media through a command for the whole meeting, and "4"
  // leaves a member whose media is on alone.
  const std::string spared_host = oper.empty() && record ? room.hostAccountId : std::string();
  // In a whole-meeting command the host is skipped, while one naming the host reaches it. With
  // state 4 a member whose audio is 1 is skipped and one at 2 goes to 4.
  auto skipped = [=](const MemberFields& fields) {
    return (!spared_host.empty() && fields.accountId == spared_host) ||
           (state == 4 && MediaState(fields, audio) == 1);
  };
  // The own media follows a command naming the own account, or one for the whole meeting unless
  // the own account is its host; turned on while all are muted without leave, the hand goes down.
  const bool all_muted = audio ? room.audioAllMute : room.videoAllMute;
  const bool allow_self = audio ? room.allowSelfAudioOn : room.allowSelfVideoOn;
  // False for the own host in a whole-meeting command, true for the same host when the command
  // names an account. The loop still compares account ids, so naming somebody else leaves the own
  // media alone.
  const bool own_follows = !own.empty() && (!oper.empty() || !own_is_host);
  const bool has_record = record != nullptr;
  // The lambdas capture by value, so the edit can still run on a later answer after this function
  // has returned.
  auto own_hand_goes_down = [=](const MemberFields& fields) {
    return own_follows && fields.accountId == own && state == 1 && fields.handsUp.status == 1 &&
           has_record && all_muted && !allow_self;
  };
  const HandsUpInfo lowered{3, -1};
  // One member's change, the same for the listed, the cached and the later answers.
  const PushedChanges::MemberEdit edit = [=](MemberFields& fields) {
    // The edit repeats the skip test itself, since it also runs on records the loop below does not
    // visit. It reads the media state before the edit changes it.
    if (skipped(fields)) return;
    if (own_hand_goes_down(fields)) fields.handsUp = kHandDown;
    // The later assignment wins: on a subtype 4 the hand ends at status 3 even if the own-hand
    // line set 2 just before.
    if (sub == 2 || sub == 3) fields.handsUp = kHandDown;
    if (sub == 4) fields.handsUp = lowered;
    (audio ? fields.audio : fields.video) = state;
  };
  pushToMembers(PushedChanges::Target::OperatorOrEveryone(oper), edit);
  RtcManager* manager = RtcManager::GetInstance();
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  for (const auto& entry : commandTargets(oper)) {
    std::shared_ptr<MemberInfo> member = AsMemberInfo(entry);
    if (!member) continue;
    // A copy from before the edit: after it the raised hand would be down already, and
    // own_hand_goes_down could not see it.
    const MemberFields fields = member->read();
    if (skipped(fields)) continue;
    if (!oper.empty() && fields.accountId != oper) continue;
    if (own_follows && fields.accountId == own) {
      if (audio)
        manager->muteLocalAudio(state != 1);
      else
        manager->enableLocalVideo(state == 1);
    }
    const bool own_hand_down = own_hand_goes_down(fields);
    member->update(edit);
    if (own_hand_down) {
      tellInRoom([=](IOVInRoomServiceListener* listener) {
        listener->onHandsUpChanged(fields.accountId, kHandDown);
      });
    }
    if (sub == 2 || sub == 3) {
      tellInRoom([=](IOVInRoomServiceListener* listener) {
        listener->onHandsUpChanged(fields.accountId, kHandDown);
      });
    } else if (sub == 4 && !isHost(fields.accountId)) {
      tellInRoom([=](IOVInRoomServiceListener* listener) {
        listener->onHandsUpChanged(fields.accountId, lowered);
      });
    }
    if (audio) {
      tellInRoom(
          [=](auto* listener) { listener->onMemberAudioStateChanged(fields.accountId, state); });
    } else {
      tellInRoom(
          [=](auto* listener) { listener->onMemberVideoStateChanged(fields.accountId, state); });
    }
    // Muting the active speaker alone tells the listener that nobody speaks. A whole-meeting
    // command has told this already in onRovorivAudioChanged, so this test is for a named account.
    if (audio && activeSpeaker_ && activeSpeaker_->getAccountId() == oper &&
        (state == 2 || state == 3)) {
      tellInRoom(
          [](IOVInRoomServiceListener* listener) { listener->onActiveSpeakerChanged("", ""); });
    }
    // A named account is handled once, even if the list holds it more than once.
    if (!oper.empty()) break;
  }
}

std::vector<std::shared_ptr<IOVInRoomUserInfo>> RovorivService::commandTargets(
    const std::string& oper) const {
  // The caller gets its own vector of shared pointers, so its loop is not disturbed when the list
  // changes, yet its edits reach the listed records.
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  return oper.empty() ? members_->snapshot() : members_->allWithAccountId(oper);
}

// Keeps the edit for later answers first, then runs it on cached members. Listed members are left
// to the calling handler, which edits and tells them. The handlers here call this before taking
// memberLock_, so the cache lock is not nested inside it.
void RovorivService::pushToMembers(const PushedChanges::Target& target,
                                   const PushedChanges::MemberEdit& edit) {
  pushedChanges_.pushToMembers(target, edit);
  std::lock_guard<KitRecursiveMutex> hold(memberCacheLock_);
  std::vector<std::shared_ptr<MemberInfo>> cached;
  // Order matters: an account, when the target has one, is the lookup key even if a uid came with
  // it.
  if (target.everyone)
    cached = memberCache_.all();
  else if (!target.accountId.empty())
    cached = memberCache_.allWithAccountId(target.accountId);
  else
    cached = memberCache_.allWithUid(target.uid);
  for (const auto& member : cached) {
    if (target.matches(member->read())) member->update(edit);
  }
}

PushedChanges::Target RovorivService::uidHolderTarget(uint64_t uid) const {
  // The listed member is preferred, then the cached one. A known holder gives a target with
  // account and uid, so pushToMembers looks it up by account.
  std::shared_ptr<MemberInfo> holder = findMemberByUid(uid);
  if (!holder) holder = findCachedMemberByUid(uid);
  // A uid the kit knows no member of yet: its answer, when it comes, names the member.
  if (!holder) return PushedChanges::Target::Uid(uid);
  return PushedChanges::Target::AccountWithUid(holder->getAccountId(), uid);
}

void RovorivService::onRovorivScreenShareChanged(const CommandProcesserBase& command) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  const bool sharing = command.screenSharing;
  const std::string user = command.userId;
  const std::string oper = command.getOperUser();
  // When a sharing ends the recorded sharer is emptied; the command's user is still used below for
  // the own capture and the event.
  record->update(
      [&](RovorivFields& fields) { fields.screenSharerAccountId = sharing ? user : ""; });
  pushedChanges_.markRoom(PushedChanges::kScreenSharer);
  const PushedChanges::MemberEdit edit = [user, sharing](MemberFields& fields) {
    if (fields.accountId == user && sharing) fields.handsUp = kHandDown;
    fields.screenSharing = sharing;
  };
  pushToMembers(PushedChanges::Target::OperatorOrEveryone(oper), edit);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  for (const auto& entry : commandTargets(oper)) {
    std::shared_ptr<MemberInfo> member = AsMemberInfo(entry);
    if (!member) continue;
    const std::string account_id = member->getAccountId();
    if (!oper.empty() && account_id != oper) continue;
    member->update(edit);
    if (account_id == user && sharing) {
      tellInRoom([=](IOVInRoomServiceListener* listener) {
        listener->onHandsUpChanged(account_id, kHandDown);
      });
    }
    if (!oper.empty()) break;
  }
  const std::string own = getMyAccountId();
  RtcManager* manager = RtcManager::GetInstance();
  // The own sharing ended, whoever ended it: the capture is stopped, and the camera comes back
  // only if the own record says video is on.
  if (!sharing && !own.empty() && own == user) {
    manager->stopScreenCapture();
    std::shared_ptr<IOVInRoomUserInfo> me = getMember(user);
    if (me && me->getVideoStatus() == 1) manager->enableLocalVideo(true);
  }
  int reason = 0;
  if (!sharing) {
    std::shared_ptr<MemberInfo> by = findMemberByUid(command.operUserAvRoomUid);
    // Reason 0 means started. For an ended sharing 2 means that somebody else ended the own one
    // and the own account is not host; other cases give 1, as when the own member stops it itself
    // or when another member's sharing ends.
    reason = by && by->getAccountId() != own && user == own && !isHost(user) ? 2 : 1;
  }
  tellInRoom(
      [=](IOVInRoomServiceListener* listener) { listener->onScreenShareChanged(user, reason); });
}

void RovorivService::onRovorivWhiteboardChanged(const RovorivWhiteboardProcesser& command) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  // 60 starts a sharing, 61 ends it, 62 gives one member the right to draw and 63 takes it.
  // dispatchChannelCommand sends no other type here, so the last branch below is 62 or 63.
  const int type = command.getType();
  // Drawing permissions: every member's goes at the end of a sharing, one member's is given or
  // taken; the sharer that is the own member may draw.
  if (type == 61) {
    pushToMembers(PushedChanges::Target::Everyone(),
                  [](MemberFields& fields) { fields.whiteBoardInteract = false; });
  } else if (type == 62 || type == 63) {
    pushToMembers(uidHolderTarget(command.sharedAvRoomUid),
                  [type](MemberFields& fields) { fields.whiteBoardInteract = type == 62; });
  } else if (type == 60) {
    std::shared_ptr<MemberInfo> sharer = findMemberByUid(command.sharerAvRoomUid);
    if (sharer && isMySelf(sharer->getAccountId())) {
      pushToMembers(PushedChanges::Target::Account(sharer->getAccountId()),
                    [](MemberFields& fields) { fields.whiteBoardInteract = true; });
    }
  }
  // The member lock covers the member records this handler changes.
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  pushedChanges_.markRoom(PushedChanges::kWhiteboard);
  // These three follow the command at a start, an end and a permission change alike; the sharing
  // flag and the sharer's account change just at start and end.
  record->update([&](RovorivFields& fields) {
    fields.whiteboardSharerUid = static_cast<int64_t>(command.sharerAvRoomUid);
    fields.whiteboardOwnerImAccid = command.sharerImAccid;
    fields.whiteboardOperatorUid = static_cast<int64_t>(command.operatorAvRoomUid);
  });
  if (type == 60) {
    record->update([](RovorivFields& fields) { fields.whiteboardSharing = true; });
    std::shared_ptr<MemberInfo> sharer = findMemberByUid(command.sharerAvRoomUid);
    if (!sharer) return;
    const std::string account_id = sharer->getAccountId();
    record->update([&](RovorivFields& fields) { fields.whiteboardSharerAccountId = account_id; });
    if (isMySelf(account_id))
      sharer->update([](MemberFields& fields) { fields.whiteBoardInteract = true; });
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onWhiteboardShareChanged(account_id, 0);
    });
  } else if (type == 61) {
    std::string previous;
    record->update([&](RovorivFields& fields) {
      fields.whiteboardSharing = false;
      previous = fields.whiteboardSharerAccountId;
      fields.whiteboardSharerAccountId.clear();
    });
    std::shared_ptr<MemberInfo> by = findMemberByUid(command.operatorAvRoomUid);
    std::shared_ptr<MemberInfo> sharer = findMemberByUid(command.sharerAvRoomUid);
    // Reason 2 needs the host, not the own member, to have ended the own sharing; if the sharer
    // ends it or either uid is unknown, it is 1.
    const bool by_host = by && sharer && isHost(by->getAccountId()) &&
                         !isMySelf(by->getAccountId()) && isMySelf(sharer->getAccountId());
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onWhiteboardShareChanged(previous, by_host ? 2 : 1);
    });
    for (const auto& entry : *members_) {
      std::shared_ptr<MemberInfo> member = AsMemberInfo(entry);
      if (!member) continue;
      member->update([](MemberFields& fields) { fields.whiteBoardInteract = false; });
    }
  } else {
    std::shared_ptr<MemberInfo> shared = findMemberByUid(command.sharedAvRoomUid);
    // An unlisted member is not told about; the push above holds its permission until it is
    // admitted.
    if (!shared) return;
    const bool granted = type == 62;
    shared->update([&](MemberFields& fields) { fields.whiteBoardInteract = granted; });
    const std::string account_id = shared->getAccountId();
    tellInRoom([=](IOVInRoomServiceListener* listener) {
      listener->onWhiteboardDrawPermissionChanged(account_id, granted);
    });
  }
}

void RovorivService::onRovorivHandsUpChanged(const RovorivHandsUpProcesser& command) {
  // Indexed by subtype; entry 0 is a filler that known keeps out of use. Subtypes 3 and 4 cross
  // over: 3 gives status 4 and 4 gives status 3.
  static const int kStatusBySubType[] = {0, 1, 2, 4, 3};
  const int sub = command.getSubType();
  // Other subtypes leave the member as it is.
  const bool known = sub >= 1 && sub <= 4;
  const HandsUpInfo hands{known ? kStatusBySubType[sub] : 0, command.handsUpTime};
  const PushedChanges::MemberEdit edit = [hands](MemberFields& fields) { fields.handsUp = hands; };
  if (known && !command.getOperUser().empty())
    pushToMembers(PushedChanges::Target::Account(command.getOperUser()), edit);
  std::lock_guard<KitRecursiveMutex> hold(memberLock_);
  std::shared_ptr<MemberInfo> member = AsMemberInfo(getMember(command.getOperUser()));
  if (!member) return;
  KIT_LOG(ALOG_LEVEL_INFO) << "onRovorivHandsUpChanged AccountId : " << member->getAccountId()
                           << " nickname : " << member->getNickName() << " hand status : " << sub
                           << ALOGEnd();
  if (!known) return;
  // Subtype 4 on the own hand also opens the own microphone, before the listener hears of the
  // hand.
  if (sub == 4 && isMySelf(command.getOperUser())) RtcManager::GetInstance()->muteLocalAudio(false);
  member->update(edit);
  const std::string account_id = member->getAccountId();
  tellInRoom(
      [=](IOVInRoomServiceListener* listener) { listener->onHandsUpChanged(account_id, hands); });
}

void RovorivService::onRovorivLiveStatusChanged(const LiveStreamStatusProcesser& command) {
  std::shared_ptr<RovorivInfo> record = currentRecord();
  if (!record) return;
  // The live fields are replaced in a single update, while the event carries the state alone; a
  // listener wanting the title or layout has to read the record.
  record->update([&](RovorivFields& fields) {
    OVRoomLiveInfo& live = fields.liveInfo;
    live.state = command.state;
    live.title = command.title;
    live.password = command.password;
    live.layout = command.liveLayout;
    live.chatRoomEnabled = command.liveChatRoomEnable;
    live.chatRoomIndependent = command.liveChatRoomIndependent;
    live.webAccessControlLevel = command.liveWebAccessControlLevel;
    live.liveAccountIds = command.liveAccountIds;
  });
  pushedChanges_.markRoom(PushedChanges::kLive);
  const int state = command.state;
  tellInRoom([=](IOVInRoomServiceListener* listener) { listener->onLiveStateChanged(state); });
}

}  // namespace ovroom
