#include "platform/movie/ruffle/host_callbacks.h"

#include "platform/swf/avm1.h"
#include "platform/swf/swf_builder.h"
#include "platform/swf/swf_file.h"

namespace drovane {

namespace {

constexpr std::uint16_t kNoThisArgumentsSuper = fn2::kSuppressThis | fn2::kSuppressArguments | fn2::kSuppressSuper;

// flash.external.ExternalInterface.addCallback(name, null, <function left by body>)
void AddCallback(TActions& a, std::string_view name, const std::vector<TFunctionParam>& params,
                 const TActions::TBody& body) {
  a.DefineFunction2("", 4, kNoThisArgumentsSuper, params, body);
  a.Push(TNull{}, std::string(name), 3);
  a.Push("flash").GetVariable().Push("external").GetMember().Push("ExternalInterface").GetMember();
  a.Push("addCallback").CallMethod().Pop();
}

// The callbacks; with a target, they act on that timeline (tellTarget).
TActions CallbackCode(std::string_view target) {
  const auto enter = [&](TActions& f) {
    if (!target.empty()) f.Push(std::string(target)).SetTarget2();
  };
  const auto leave = [&](TActions& f) {
    if (!target.empty()) f.SetTarget("");
  };
  TActions a;
  AddCallback(a, "SetVariable", {{1, "name"}, {2, "value"}}, [&](TActions& f) {
    enter(f);
    f.Push(TRegister{1}, TRegister{2}).SetVariable();
    leave(f);
  });
  AddCallback(a, "GetVariable", {{1, "name"}}, [&](TActions& f) {
    enter(f);
    f.Push(TRegister{1}).GetVariable().StoreRegister(3).Pop();
    leave(f);
    f.Push(TRegister{3}).Return();
  });
  a.FsCommand(kHostReadyCommand, "");
  return a;
}

}  // namespace

THostedMovie PrepareHostedMovie(std::string_view file) {
  THostedMovie movie;
  TSwfInfo info;
  try {
    info = ReadSwfInfo(file);
  } catch (const ESwfError&) {
    movie.Bytes = std::string(file);
    return movie;
  }
  movie.Version = info.Header.Version;
  if (info.IsActionScript3()) {
    movie.Bytes = std::string(file);
    return movie;
  }
  TActions code;
  if (info.Header.Version >= 8) {
    code = CallbackCode("");
  } else {
    code.GetUrl(kHelperMovieUrl, "_level" + std::to_string(kHelperLevel));
    movie.UsesHelper = true;
  }
  try {
    movie.Bytes = InsertFrame1Actions(file, code.DoActionBody());
    movie.Callbacks = true;
  } catch (const ESwfError&) {
    movie.Bytes = std::string(file);
    movie.UsesHelper = false;
  }
  return movie;
}

std::string BuildCallbackHelperMovie() {
  TSwfMovieBuilder helper(8, 1, 1, 30);
  helper.DoAction(CallbackCode("_level0").Stop());
  helper.ShowFrame();
  return helper.Write();
}

}  // namespace drovane
