// WebGL canvases kept from the Ruffle players that went, for the next ones.
//
// With software rendering a WebGL context costs about 30 MB, and WebKit frees
// it only when the garbage collector takes its canvas, which can be many
// movies later (the collector does not see that memory): every change of
// movie added a context, up to WebKit's limit of 16 in a page. Ruffle makes
// the canvas of a "webgl" player with document.createElement while it builds
// the player, and takes it out of the page, without its event listeners, when
// the player is destroyed; what it made inside the context stays. So the pool
// deletes those objects, puts the context back into its initial state and
// hands the canvas to the next player that Ruffle builds for "webgl".
"use strict";

const drovaneCanvasPool = (() => {
  // Two idle canvases cover a change of movie: the menu and a lesson each
  // build while the other still runs.
  const maxSpare = 2;
  const spare = [];
  const live = new WeakMap();  // canvas -> Map(object made in its context -> name of its delete method)
  const builds = [];           // players being built for "webgl": { took }
  let made = 0;                // WebGL contexts made in this page
  let otherRenderers = () => false;

  const createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name, options) {
    if (this === document && typeof name === "string" && name.toLowerCase() === "canvas") {
      const build = builds.find((b) => !b.took);
      if (build) {
        build.took = true;
        if (spare.length > 0 && !otherRenderers()) return spare.pop();
      }
    }
    return createElement.call(this, name, options);
  };

  // Every object made in a WebGL 2 context is noted until it is deleted.
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attributes) {
    const context = getContext.call(this, type, attributes);
    if (context instanceof WebGL2RenderingContext && !live.has(this)) {
      ++made;
      const objects = new Map();
      live.set(this, objects);
      const proto = WebGL2RenderingContext.prototype;
      for (const key of Object.getOwnPropertyNames(proto)) {
        const del = key === "fenceSync" ? "deleteSync" : key.startsWith("create") ? "delete" + key.substring(6) : null;
        if (del && typeof proto[del] === "function") {
          context[key] = function (...args) {
            const object = proto[key].apply(this, args);
            if (object) objects.set(object, del);
            return object;
          };
        } else if (key.startsWith("delete") && typeof proto[key] === "function") {
          context[key] = function (object, ...args) {
            objects.delete(object);
            return proto[key].call(this, object, ...args);
          };
        }
      }
    }
    return context;
  };

  // WebGL's initial state for everything that is not an object.
  function reset(gl) {
    gl.bindVertexArray(null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.useProgram(null);
    const attributes = gl.getParameter(gl.MAX_VERTEX_ATTRIBS);
    for (let i = 0; i < attributes; i++) {
      gl.disableVertexAttribArray(i);
      gl.vertexAttribDivisor(i, 0);
      gl.vertexAttrib4f(i, 0, 0, 0, 1);
    }
    for (const cap of [gl.BLEND, gl.CULL_FACE, gl.DEPTH_TEST, gl.POLYGON_OFFSET_FILL, gl.SAMPLE_ALPHA_TO_COVERAGE,
                       gl.SAMPLE_COVERAGE, gl.SCISSOR_TEST, gl.STENCIL_TEST, gl.RASTERIZER_DISCARD])
      gl.disable(cap);
    gl.enable(gl.DITHER);
    gl.activeTexture(gl.TEXTURE0);
    gl.blendColor(0, 0, 0, 0);
    gl.blendEquation(gl.FUNC_ADD);
    gl.blendFunc(gl.ONE, gl.ZERO);
    gl.colorMask(true, true, true, true);
    gl.depthMask(true);
    gl.depthFunc(gl.LESS);
    gl.depthRange(0, 1);
    gl.stencilMask(0xffffffff);
    gl.stencilFunc(gl.ALWAYS, 0, 0xffffffff);
    gl.stencilOp(gl.KEEP, gl.KEEP, gl.KEEP);
    gl.cullFace(gl.BACK);
    gl.frontFace(gl.CCW);
    gl.lineWidth(1);
    gl.polygonOffset(0, 0);
    gl.sampleCoverage(1, false);
    gl.hint(gl.GENERATE_MIPMAP_HINT, gl.DONT_CARE);
    gl.hint(gl.FRAGMENT_SHADER_DERIVATIVE_HINT, gl.DONT_CARE);
    gl.drawBuffers([gl.BACK]);
    gl.readBuffer(gl.BACK);
    for (const [name, value] of [["PACK_ALIGNMENT", 4], ["UNPACK_ALIGNMENT", 4], ["UNPACK_FLIP_Y_WEBGL", false],
                                 ["UNPACK_PREMULTIPLY_ALPHA_WEBGL", false],
                                 ["UNPACK_COLORSPACE_CONVERSION_WEBGL", gl.BROWSER_DEFAULT_WEBGL],
                                 ["PACK_ROW_LENGTH", 0], ["PACK_SKIP_PIXELS", 0], ["PACK_SKIP_ROWS", 0],
                                 ["UNPACK_ROW_LENGTH", 0], ["UNPACK_IMAGE_HEIGHT", 0], ["UNPACK_SKIP_PIXELS", 0],
                                 ["UNPACK_SKIP_ROWS", 0], ["UNPACK_SKIP_IMAGES", 0]])
      gl.pixelStorei(gl[name], value);
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.scissor(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.clearColor(0, 0, 0, 0);
    gl.clearDepth(1);
    gl.clearStencil(0);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT | gl.STENCIL_BUFFER_BIT);
    for (let i = 0; i < 100 && gl.getError() !== gl.NO_ERROR; i++) {}
  }

  return {
    // Who else draws in this page: while a player on another renderer is
    // there, no canvas is handed out (its canvases are made at any time).
    setOtherRenderers(test) {
      otherRenderers = test;
    },

    // A player is being built for "webgl": the first canvas made from now on
    // is its own. Returns what buildDone takes.
    buildStarts() {
      const build = { took: false };
      builds.push(build);
      return build;
    },

    buildDone(build) {
      const at = builds.indexOf(build);
      if (at >= 0) builds.splice(at, 1);
    },

    // The WebGL canvases of a player element (before it is destroyed).
    canvasesOf(element) {
      return element.shadowRoot ? [...element.shadowRoot.querySelectorAll("canvas")].filter((c) => live.has(c)) : [];
    },

    // Canvases of a destroyed player: kept, clean, while there is room.
    recycle(canvases) {
      for (const canvas of canvases) {
        const gl = canvas.getContext("webgl2");
        if (!gl || gl.isContextLost() || canvas.isConnected || spare.length >= maxSpare || otherRenderers()) continue;
        const objects = live.get(canvas);
        const proto = WebGL2RenderingContext.prototype;
        for (const [object, del] of objects) proto[del].call(gl, object);
        objects.clear();
        reset(gl);
        for (const name of canvas.getAttributeNames())
          if (name !== "width" && name !== "height") canvas.removeAttribute(name);
        spare.push(canvas);
      }
    },

    stats() {
      return { contexts: made, spare: spare.length };
    },
  };
})();
