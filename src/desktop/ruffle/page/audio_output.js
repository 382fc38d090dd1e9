// One audio output for the life of the page.
//
// Every Ruffle player makes an AudioContext of its own and closes it when it
// goes. Opening the sound device behind a new context took 0.5 to 1.25 s, so
// from the second movie of a visit on, that much of a sound started in
// frame 1 was lost. The page opens one context at once and hands each player
// a view of it instead: the view's destination is a gain node of the player's
// own, and closing (or suspending) the view only takes that node off the
// output, so that the sounds a player left scheduled go silent with it.
"use strict";

const drovaneAudio = (() => {
  const Native = window.AudioContext || window.webkitAudioContext;
  if (!Native) return null;
  let shared = null;
  let views = 0;

  function output() {
    if (!shared || shared.state === "closed") {
      shared = new Native();
      // A silent source keeps the output playing from now on: without one the
      // device is only opened for the first sound.
      const silence = shared.createConstantSource();
      silence.offset.value = 0;
      silence.connect(shared.destination);
      silence.start();
    }
    if (shared.state === "suspended") shared.resume().catch(() => {});
    return shared;
  }

  function PlayerAudioContext() {
    const context = output();
    const out = context.createGain();
    out.connect(context.destination);
    ++views;
    let state = "running";
    const own = {
      destination: out,
      get state() {
        return state;
      },
      close() {
        if (state !== "closed") {
          if (state === "running") out.disconnect();
          state = "closed";
          --views;
        }
        return Promise.resolve();
      },
      suspend() {
        if (state === "running") {
          out.disconnect();
          state = "suspended";
        }
        return Promise.resolve();
      },
      resume() {
        if (state === "suspended") {
          out.connect(context.destination);
          state = "running";
        }
        if (context.state === "suspended") return context.resume();
        return Promise.resolve();
      },
    };
    // Native methods must run on the real context, not on the view.
    return new Proxy(context, {
      get(target, key) {
        if (Object.prototype.hasOwnProperty.call(own, key)) return own[key];
        const value = Reflect.get(target, key, target);
        return typeof value === "function" ? value.bind(target) : value;
      },
      set(target, key, value) {
        return Reflect.set(target, key, value, target);
      },
    });
  }

  window.AudioContext = PlayerAudioContext;
  if (window.webkitAudioContext) window.webkitAudioContext = PlayerAudioContext;
  output();

  return {
    // Resolves once the output's clock runs (the device is open), or after
    // waitMs all the same.
    opened(waitMs) {
      return new Promise((resolve) => {
        const until = performance.now() + waitMs;
        const check = () => {
          if ((shared && shared.currentTime > 0) || performance.now() >= until) resolve();
          else setTimeout(check, 50);
        };
        check();
      });
    },

    // For tests: the output's state, whether its clock runs yet (the device
    // is open), the players' views still open, and whether the page is hidden.
    stats() {
      return { audioState: shared.state, outputOpen: shared.currentTime > 0, audioViews: views, hidden: document.hidden };
    },
  };
})();
