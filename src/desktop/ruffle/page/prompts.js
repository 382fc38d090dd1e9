// File prompts of controls that nobody sees (those that draw report
// pictures): the runtime's prompt for FileReference.browse is a box over a
// grey veil that it adds to the page itself ("rfd-overlay"), and it would lie
// over every later picture of the job. In a page of hidden controls such a
// prompt is hidden at once and answered as the learner's Cancel answers it.
"use strict";

const drovanePrompts = (() => {
  let watching = false;

  function cancel() {
    const veil = document.getElementById("rfd-overlay");
    if (!veil || veil.dataset.drovaneCancelled) return;
    veil.dataset.drovaneCancelled = "1";
    veil.style.setProperty("display", "none", "important");
    const buttons = veil.querySelectorAll("button");
    if (buttons.length > 0) buttons[buttons.length - 1].click();  // "Ok", then "Cancel"
  }

  return {
    // The control (by number) is hidden: prompts of this page are cancelled.
    answerCancelled(id) {
      if (watching || !document.querySelector('.movie[data-control="' + id + '"]')) return;
      watching = true;
      new MutationObserver(cancel).observe(document.body, { childList: true, subtree: true });
    },
  };
})();
