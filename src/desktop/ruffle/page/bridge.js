// The page side of the player's movie controls. Every control of a view is
// one Ruffle player element of this page; the host drives them through the
// functions of `drovane` and hears from them through the "drovane" message
// handler. Each movie plays from its own address in the course, where the
// host serves it prepared (with its callbacks in frame 1); its start-up
// variables are handed over already decoded as well.
"use strict";

window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = {
  publicPath: "drovane://player/runtime/",
  polyfills: false,
  autoplay: "on",
  unmuteOverlay: "hidden",
  splashScreen: false,
  allowScriptAccess: true,
  warnOnUnsupportedContent: false,
  showSwfDownload: false,
  openUrlMode: "allow",
  allowFullscreen: false,
  logLevel: "warn",
};

const drovane = (() => {
  const players = new Map();
  drovaneCanvasPool.setOtherRenderers(() => [...players.values()].some((p) => p.renderer !== "webgl"));
  // Movie commands that arrive before the host's callbacks announced
  // themselves wait this long at most before they go out all the same.
  const holdLimitMs = 3000;

  function post(message) {
    window.webkit.messageHandlers.drovane.postMessage(message);
  }

  function makeElement(p) {
    const el = window.RufflePlayer.newest().createPlayer();
    el.classList.add("movie");
    el.dataset.control = p.id;
    if (!p.visible) el.classList.add("hidden");
    el.addEventListener("loadeddata", () => drovaneMark("drovane movie loaded"));
    el.ruffle().addFSCommandHandler((command, args) => onFSCommand(p, el, String(command), String(args)));
    new MutationObserver(() => {
      if (p.el === el && !p.panicked && el.shadowRoot && el.shadowRoot.querySelector("#panic")) {
        p.panicked = true;
        post({ kind: "panic", id: p.id, generation: p.generation, text: el.shadowRoot.querySelector("#panic").textContent,
               console: drovaneConsole.text() });
      }
    }).observe(el.shadowRoot || el, { childList: true, subtree: true });
    return el;
  }

  // A trap of the runtime's WebAssembly (its stack exhausted, a memory access
  // out of bounds) thrown out of one of its callbacks leaves the page's
  // runtime locked for good, without a panic. A movie still starting then
  // fails, so that the host starts it again on a fresh page.
  window.addEventListener("error", (e) => {
    const error = e.error;
    const trap = error instanceof WebAssembly.RuntimeError ||
                 (error instanceof RangeError && /wasm/.test(String(e.filename) + String(error.stack)));
    if (!trap) return;
    for (const p of players.values()) {
      if (!p.load || p.ready || p.panicked) continue;
      p.panicked = true;
      post({ kind: "failed", id: p.id, generation: p.generation, text: String(error), console: drovaneConsole.text() });
    }
  });

  function onFSCommand(p, el, command, args) {
    if (p.el !== el) return true;
    if (p.load && command === p.load.readyCommand) {
      if (!p.ready) {
        p.ready = true;
        post({ kind: "ready", id: p.id, generation: p.generation });
        release(p);
      }
      return true;
    }
    if (p.load && p.load.holdUntilReady && !p.ready && !p.holdExpired) {
      p.held.push([command, args]);
      return true;
    }
    send(p, command, args);
    return true;
  }

  // -- answers on the movie's next line -----------------------------------
  // The runtime cannot be called into while it runs a movie's fscommand, so
  // a command of a movie whose every command is followed by the host's hook
  // (an ExternalInterface call, see host_callbacks.h) waits for that hook:
  // inside it the page asks the host synchronously to run the command; the
  // host's answers carry what the command wrote into the movie, or ask for
  // a variable of it, and the page applies them before the movie's next
  // line runs. A command the hook does not pick up (code the host could not
  // reach) is run the same way once the movie's frame is done. A command
  // that takes too long (a dialog) is let go by the host: its answer says
  // so, and the rest of it comes the asynchronous way.
  const commandUri = "drovane://player/command/";
  let lastSender = null;  // the player whose movie sent the latest command

  function send(p, command, args) {
    if (!p.load || !p.load.hooks) {
      post({ kind: "fscommand", id: p.id, generation: p.generation, command, args });
      return;
    }
    // A command the handler only logs need not stop the movie: it goes
    // after the frame, or before the next command that runs at once.
    const now = !p.atOnce || p.atOnce.has(command);
    p.pending.push([command, args, now]);
    if (now) p.lastNow = p.pending.length - 1;
    lastSender = p;
    if (!p.flushQueued) {
      p.flushQueued = true;
      queueMicrotask(() => {
        p.flushQueued = false;
        runPending(p, true);
      });
    }
  }

  window["drovaneCommandHook"] = () => {
    if (lastSender) runPending(lastSender, false);
    return null;
  };

  // At a hook, the commands up to the last one that runs at once; after the
  // frame, all. The ones only logged go together, in their place.
  function runPending(p, all) {
    const upto = all ? p.pending.length : p.lastNow + 1;
    if (upto === 0) return;
    const pending = p.pending.splice(0, upto);
    p.lastNow = -1;
    let later = [];
    for (const [command, args, now] of pending) {
      if (!p.el) break;
      if (!now) {
        later.push([command, args]);
        continue;
      }
      if (later.length > 0) sendLater(p, later);
      later = [];
      if (!runCommand(p, command, args))
        post({ kind: "fscommand", id: p.id, generation: p.generation, command, args });
    }
    if (later.length > 0) sendLater(p, later);
  }

  function sendLater(p, commands) {
    const lines = [];
    for (const [command, args] of commands) {
      try {
        lines.push(encodeURIComponent(command) + "&" + encodeURIComponent(args));
      } catch (e) {  // a text that cannot be sent this way (a lone surrogate)
        post({ kind: "fscommand", id: p.id, generation: p.generation, command, args });
      }
    }
    let sent = null;
    try {
      sent = exchange("later/" + p.id + "/" + p.generation + (p.ready ? "/ready" : ""), lines.join("\n"));
    } catch (e) {}
    if (!sent)
      for (const [command, args] of commands)
        post({ kind: "fscommand", id: p.id, generation: p.generation, command, args });
  }

  function exchange(path, body) {
    const request = new XMLHttpRequest();
    request.open("POST", commandUri + path, false);
    request.setRequestHeader("Content-Type", "text/plain;charset=utf-8");
    request.send(body);
    return request.status === 200 ? JSON.parse(request.responseText) : null;
  }

  // False when the host did not take the command this way.
  function runCommand(p, command, args) {
    let reply;
    try {
      // "/ready": the host's callbacks are there (the message saying so may come later).
      const path = p.id + "/" + p.generation + (p.ready ? "/ready" : "");
      reply = exchange(path, encodeURIComponent(command) + "&" + encodeURIComponent(args));
    } catch (e) {
      return false;  // a text that cannot be sent (a lone surrogate), or no answer at all
    }
    if (!reply) return false;
    while (reply) {
      for (const [id, op, name, value] of reply.writes || []) {
        if (op === "set") drovane.setVariable(id, name, value);
        else if (op === "append") drovane.appendToQueue(id, name, value);
      }
      if (!reply.read) break;
      const value = drovane.getVariable(reply.read[0], reply.read[1]);
      try {
        reply = exchange("answer", value === null ? "-" : "=" + encodeURIComponent(value));
      } catch (e) {
        reply = exchange("answer", "-");
      }
    }
    return true;
  }

  // Sends the commands held back while the callbacks were not there yet.
  function release(p) {
    const held = p.held;
    p.held = [];
    for (const [command, args] of held) send(p, command, args);
  }

  async function start(p) {
    const generation = p.generation;
    const load = p.load;
    try {
      // The runtime reads the movie from its own address (the host serves it
      // there with its callbacks added).
      const options = Object.assign({}, load.options, {
        url: load.movie,
        parameters: load.parameters,
        base: load.base,
        preferredRenderer: p.renderer,
      });
      // load() destroys the element's earlier instance at once; its canvas
      // may serve the new one.
      const earlier = drovaneCanvasPool.canvasesOf(p.el);
      const build = p.renderer === "webgl" ? drovaneCanvasPool.buildStarts() : null;
      drovaneMark("drovane player build");
      const loading = p.el.ruffle().load(options);
      drovaneCanvasPool.recycle(earlier);
      try {
        await loading;
      } finally {
        if (build) drovaneCanvasPool.buildDone(build);
      }
      drovaneMark("drovane player built");
      if (p.generation !== generation) return;
      post({ kind: "loaded", id: p.id, generation });
      setTimeout(() => {
        if (p.generation === generation && !p.ready) {
          p.holdExpired = true;
          release(p);
        }
      }, holdLimitMs);
    } catch (e) {
      if (p.generation === generation)
        post({ kind: "failed", id: p.id, generation, text: String(e), console: drovaneConsole.text() });
    }
  }

  function text(value) {
    if (value === undefined) return null;
    if (value === null) return "null";
    return String(value);
  }

  // The runtime turns a text that is empty or only blanks into "null" on its
  // way into a movie: each value goes with one character in front, which the
  // movie's callback strips (host_callbacks.h).
  function tagged(value) {
    return "=" + String(value);
  }

  // A movie of one empty frame: the header, a stage of no size, 12 frames a
  // second, one frame; ShowFrame, End.
  // How long a fresh page plays its warm-up movie, and how many times it starts it.
  const warmMs = 900;
  const warmLoads = 3;
  const emptyMovie = new Uint8Array([0x46, 0x57, 0x53, 8, 17, 0, 0, 0, 0x00, 0x00, 12, 1, 0, 0x40, 0x00, 0x00, 0x00]);

  function call(p, name, ...args) {
    return p.el.ruffle().callExternalInterface(name, ...args);
  }

  return {
    create(id, renderer) {
      const p = { id, el: null, visible: true, generation: 0, load: null, ready: false, held: [], pending: [],
                  holdExpired: false, panicked: false, renderer: renderer || "webgl", atOnce: null, lastNow: -1,
                  flushQueued: false };
      p.el = makeElement(p);
      document.body.appendChild(p.el);
      players.set(id, p);
    },

    // load: { movie (its address), parameters, base, options, readyCommand, holdUntilReady, hooks,
    //         atOnce (the commands the host runs; the others it only logs), or null: all }
    load(id, generation, load) {
      const p = players.get(id);
      if (!p) return;
      Object.assign(p, { generation, load, ready: false, held: [], pending: [], holdExpired: false, panicked: false,
                         atOnce: load.atOnce ? new Set(load.atOnce) : null, lastNow: -1 });
      start(p);
    },

    // A fresh player element in the same place, with another renderer.
    recreate(id, renderer) {
      const p = players.get(id);
      if (!p || !p.load) return;
      const old = p.el;
      p.renderer = renderer;
      p.el = makeElement(p);
      old.replaceWith(p.el);
      Object.assign(p, { ready: false, held: [], holdExpired: false, panicked: false });
      start(p);
    },

    setVisible(id, visible) {
      const p = players.get(id);
      if (!p) return;
      p.visible = visible;
      p.el.classList.toggle("hidden", !visible);
    },

    setZoom(id, css) {
      const p = players.get(id);
      if (p) p.el.style.cssText = css;
    },

    release(id) {
      const p = players.get(id);
      if (!p) return;
      players.delete(id);
      p.generation = -1;
      const canvases = drovaneCanvasPool.canvasesOf(p.el);
      p.el.remove();  // destroys the runtime instance
      if (!p.panicked) drovaneCanvasPool.recycle(canvases);
    },

    // Everything the host gave this page before has run.
    drained() {
      post({ kind: "drained" });
    },

    // Starts the runtime once on an empty movie and waits for the sound
    // output, so that the page's first movie starts (and sounds) as fast as
    // on a page that has played one.
    async warm(movie) {
      const el = window.RufflePlayer.newest().createPlayer();
      el.style.cssText = "position:absolute;left:0;top:0;width:320px;height:240px;opacity:0;";
      document.body.appendChild(el);
      let failed = "";
      // Its WebGL canvas stays in the pool for the first movie.
      const build = drovaneCanvasPool.buildStarts();
      try {
        // Each load builds the runtime's player anew, as each movie does.
        for (let i = 0; i < warmLoads; ++i) {
          await el.ruffle().load({ data: new Uint8Array(movie || emptyMovie), preferredRenderer: "webgl",
                                   autoplay: "on", volume: 0 });
          await new Promise((resolve) => setTimeout(resolve, warmMs / warmLoads));
        }
      } catch (e) {
        failed = String(e) || "failed";
      } finally {
        drovaneCanvasPool.buildDone(build);
      }
      const canvases = drovaneCanvasPool.canvasesOf(el);
      el.remove();
      if (!failed) drovaneCanvasPool.recycle(canvases);
      // A sound in the next movie's first frame needs the output open.
      if (window.drovaneAudio) await drovaneAudio.opened(15000);
      post({ kind: "warm", failed });
    },

    // What the page holds, for tests: controls, player elements, WebGL
    // contexts made so far and idle ones.
    stats() {
      return Object.assign({ players: players.size, elements: document.querySelectorAll(".movie").length },
                           drovaneCanvasPool.stats());
    },

    getVariable(id, name) {
      const p = players.get(id);
      if (!p || !p.ready) return null;
      try {
        return text(call(p, "GetVariable", name));
      } catch (e) {
        return null;
      }
    },

    setVariable(id, name, value) {
      const p = players.get(id);
      if (!p || !p.ready) return false;
      try {
        call(p, "SetVariable", name, tagged(value));
        return true;
      } catch (e) {
        return false;
      }
    },

    // Read, append and write in one step: the movie runs on this same thread,
    // so it cannot take the queue between the read and the write.
    appendToQueue(id, name, item) {
      const p = players.get(id);
      if (!p || !p.ready) return false;
      try {
        const old = text(call(p, "GetVariable", name));
        const value = old === null || old === "" || old === "undefined" ? item : old + "|" + item;
        call(p, "SetVariable", name, tagged(value));
        return true;
      } catch (e) {
        return false;
      }
    },
  };
})();

// The page and the runtime script are in once the document is parsed.
document.addEventListener("DOMContentLoaded", () => {
  drovaneMark("drovane page");
  window.webkit.messageHandlers.drovane.postMessage({ kind: "page" });
});
