// The runtime's WebAssembly module, compiled while the rest of the page and
// the runtime's script load. The runtime fetches and compiles its 14 MB
// module only when the first player is built, after its own script is in;
// compiling is the longest step of the program's start. The host keeps the
// address of the module the runtime asked for the last time (in its data
// folder) and hands it to the page before this script runs
// (window.drovaneRuntimeModule); the page starts compiling that module at
// once, and when the runtime asks for the same module it gets the compiled
// one. Another choice (a new runtime, no data folder) costs nothing but the
// early compile: the runtime then loads its module as usual, and the host
// keeps its choice for the next start.
//
// It also marks the steps of the page's start as performance marks
// ("drovane ..."), which the benchmark's trace reads. Each is marked once,
// so that a long visit adds none.
"use strict";

function drovaneMark(name) {
  if (performance.getEntriesByName(name, "mark").length === 0) performance.mark(name);
}

(() => {
  // The runtime waits no longer than this for the early compile; then it
  // loads its module itself.
  const earlyWaitMs = 10000;
  const runtimeFolder = new URL("../", document.baseURI).href;
  const fetchOriginal = window.fetch;
  const instantiateOriginal = WebAssembly.instantiateStreaming;
  if (!fetchOriginal || !instantiateOriginal || !WebAssembly.compileStreaming) return;

  const isModule = (url) => url.startsWith(runtimeFolder) && url.endsWith(".wasm");
  let early = null;  // { url, module: Promise<WebAssembly.Module> }
  const earlyUrl = typeof window.drovaneRuntimeModule === "string" ? window.drovaneRuntimeModule : null;
  if (earlyUrl && isModule(earlyUrl)) {
    // Asked for once the page's own scripts are asked for: they come first.
    const module = new Promise((resolve) => setTimeout(resolve, 0)).then(() => {
      drovaneMark("drovane runtime fetch");
      return WebAssembly.compileStreaming(fetchOriginal(earlyUrl));
    });
    module.then(() => drovaneMark("drovane runtime compiled"), () => {});
    early = { url: earlyUrl, module };
  }
  let compiled = null;  // the module for the runtime's next instantiation

  // The runtime's request for its module: answered without the bytes when
  // the early compile of that module succeeded.
  window.fetch = async function (resource, options) {
    const url =
      resource instanceof URL ? resource.href
      : typeof resource === "string" ? new URL(resource, document.baseURI).href
      : null;
    if (url && isModule(url)) {
      if (early && early.url === url) {
        const module = early.module;
        early = null;
        try {
          compiled = await Promise.race([
            module,
            new Promise((resolve, reject) => setTimeout(() => reject(new Error("compile too slow")), earlyWaitMs)),
          ]);
          return new Response(new Uint8Array(0), { headers: { "Content-Type": "application/wasm" } });
        } catch (e) {
          compiled = null;  // compiled the usual way below
        }
      }
    }
    return fetchOriginal.call(this, resource, options);
  };

  WebAssembly.instantiateStreaming = async function (source, imports) {
    if (compiled) {
      const module = compiled;
      compiled = null;
      return { module, instance: await WebAssembly.instantiate(module, imports) };
    }
    drovaneMark("drovane runtime fetch");
    const out = await instantiateOriginal.call(WebAssembly, source, imports);
    drovaneMark("drovane runtime compiled");
    return out;
  };
})();
