// TLMSAPI: the SCORM 1.2 run-time object, the one object that holds the
// learner's tracking while a course runs, with its store (registry or files).
// It computes nothing from the values: it stores, copies and returns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "course/Parcours.h"
#include "tracking/sessiontracking.h"
#include "tracking/users.h"

namespace drovane {

using TSessionList = std::vector<std::unique_ptr<TSessionTracking>>;

class TLMSAPI {
 public:
  explicit TLMSAPI(const TParcours& parcours);

  // Fields, in the order of the design; the dispatcher assigns the text
  // settings directly.
  std::u16string TrackingId;
  std::u16string Login;
  std::int32_t CurrentSession = -1;
  std::int32_t ScoNumber = -1;
  bool TrackInteractions = false;
  std::u16string TrackMode = u"reg";
  std::u16string TrackPath;
  std::int32_t TrackHistory = 0;
  TSessionList Sessions;
  const TParcours& Parcours;
  TUsers Users;
  std::u16string TrackingFileName = u"tracking.xml";
  std::u16string UsersFileName = u"users.xml";

  // Settings from command text.
  void SetTrackInteractions(std::u16string_view text);  // exactly "1" or "true"
  void SetTrackHistory(std::u16string_view text);       // not an integer: unchanged

  // Run time.
  void Initialize();
  void Finish();
  void SetValue(std::u16string_view name, std::u16string_view value);
  std::u16string GetValue(std::u16string_view name);
  void AddSession(std::unique_ptr<TSessionTracking> session);
  void SetUserData(std::u16string_view name, std::u16string_view value);
  std::u16string GetUserData(std::u16string_view name) const;

  // Store (registry "reg" or files "file"). A stored document that does not
  // parse raises EXmlParseError; a registry write refused once the key is
  // open raises ERegistryError.
  void Commit();
  void SaveUsers();
  void LoadTracking();
  void LoadUsers();
  void ParseTracking(std::u16string_view text);
  std::u16string TrackingXml() const;
  std::u16string UserTrackingXml(std::u16string_view login, bool reserialise) const;
  std::u16string UsersSessionsXml() const;

  std::u16string UsersRegistryKey() const;
  std::u16string TrackingRegistryKey(std::u16string_view learner = {}) const;
  std::u16string UsersFolder() const;
  std::u16string TrackingFolder(std::u16string_view learner = {}) const;

 private:
  // The record that SetValue and GetValue address, after bringing
  // CurrentSession back into range; nullptr when there is none.
  TSCOTracking* CurrentRecord();
  void ParseTrackingBytes(std::string text);
  void WriteTrackingXml(TDocumentText& out) const;
  // The learner level of a location: the learner given, else Login.
  std::u16string_view LearnerLevel(std::u16string_view learner) const;
  // Whether the learner's tracking file lies below TrackPath.
  bool TrackingFileReachable(std::u16string_view learner) const;
  // The stored bytes of the learner's tracking file; empty when absent or unreachable.
  std::string ReadTrackingFile(std::u16string_view learner) const;

  TKeptDocument commit_buffer_;  // the 8-bit tracking document of the last file commit
};

}  // namespace drovane
