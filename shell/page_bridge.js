// The page bridge: the window shell's half inside the page, which the page
// finds as window.vantrelRuntime (the page's name for it). The host
// injects it into the page's own document before any of the page's scripts
// run, with __VANTREL_TOKEN__ replaced by a secret of the run that marks
// messages as coming from here and __VANTREL_ORIGIN__ by the page's origin.
// One script for every shell: it finds the web view's message channel and
// speaks to it; everything above the channel is the same everywhere.
;(() => {
  'use strict'

  if (window.vantrelRuntime) return
  const TOKEN = '__VANTREL_TOKEN__'
  const ORIGIN = '__VANTREL_ORIGIN__'

  // A host error arrives as the host's text; the page sees an Error whose
  // message is exactly that text.
  const asError = (reason) => {
    if (reason instanceof Error) return new Error(reason.message)
    return new Error(typeof reason === 'string' ? reason : String(reason))
  }

  // Host events. Each subscription lasts for the life of the page.
  const subscribers = new Map()
  const deliver = (name) => {
    const list = subscribers.get(name)
    if (!list) return
    for (const handler of list.slice()) {
      try {
        handler(undefined)
      } catch (error) {
        // One failing handler must not keep the event from the others.
        setTimeout(() => {
          throw error
        })
      }
    }
  }

  // WebKit: a message handler whose postMessage gives the host's reply as a
  // promise; events arrive as calls of a function the host evaluates.
  const webkitChannel = () => {
    const handlers = window.webkit && window.webkit.messageHandlers
    const channel = handlers && handlers.vantrel
    if (!channel) return null
    // Taken now, before page code could replace anything on the way.
    const post = channel.postMessage.bind(channel)
    Object.defineProperty(window, '__vantrelDeliver', { value: deliver })
    return (message) => {
      try {
        return post(message)
      } catch (error) {
        return Promise.reject(error)
      }
    }
  }

  // WebView2: one-way messages both ways. Calls carry an id that the host's
  // reply names; events arrive as messages of their own. The script is also
  // run in frames and in documents of other origins: only the page's own
  // top-level document gets the bridge.
  const webview2Channel = () => {
    const webview = window.chrome && window.chrome.webview
    if (!webview || window.top !== window || location.origin !== ORIGIN) return null
    const post = webview.postMessage.bind(webview)
    const pending = new Map()
    let nextId = 1
    webview.addEventListener('message', (event) => {
      const message = event.data
      if (!message || typeof message !== 'object') return
      if (message.kind === 'event') {
        deliver(String(message.name))
      } else if (message.kind === 'reply') {
        const waiting = pending.get(message.id)
        if (!waiting) return
        pending.delete(message.id)
        if (message.ok) waiting.resolve(message.value === undefined ? null : message.value)
        else waiting.reject(message.error)
      }
    })
    return (message) =>
      new Promise((resolve, reject) => {
        if (message.kind !== 'call') {
          post(message)
          resolve(null)
          return
        }
        const id = nextId++
        pending.set(id, { resolve, reject })
        try {
          post(Object.assign({}, message, { id }))
        } catch (error) {
          pending.delete(id)
          reject(error)
        }
      })
  }

  const channel = webkitChannel() || webview2Channel()
  if (!channel) return

  const send = (message) => {
    try {
      return channel(Object.assign({}, message, { token: TOKEN }))
    } catch (error) {
      return Promise.reject(error)
    }
  }

  const bridge = Object.freeze({
    call(method, args) {
      // Arguments travel as JSON text: WebKit's own message cloning leaves
      // the promise unsettled forever for a value it cannot clone (a
      // function, a symbol), while JSON says at once what it cannot carry.
      let json
      try {
        json = JSON.stringify(Array.isArray(args) ? args : [])
      } catch (error) {
        return Promise.reject(asError(error))
      }
      return send({ kind: 'call', method: String(method), args: json }).then(
        (value) => (value === undefined ? null : value),
        (reason) => Promise.reject(asError(reason)),
      )
    },
    on(event, handler) {
      if (typeof handler !== 'function') return
      const name = String(event)
      if (!subscribers.has(name)) subscribers.set(name, [])
      subscribers.get(name).push(handler)
    },
    openInBrowser(url) {
      send({ kind: 'open', url: String(url) }).catch(() => {})
    },
    quit() {
      send({ kind: 'quit' }).catch(() => {})
    },
  })
  Object.defineProperty(window, 'vantrelRuntime', { value: bridge, enumerable: true })

  // The host holds events until the document's scripts have run, so the
  // page's boot-time subscriptions are in place when they arrive.
  const announceReady = () => {
    send({ kind: 'ready' }).catch(() => {})
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', announceReady, { once: true })
  } else {
    announceReady()
  }

  // Drag regions: an element whose inherited --app-region computes to "drag"
  // moves the window when pressed with the primary button and moved. The
  // move starts only once the pointer has moved, so a press and release in
  // place stays an ordinary click; the host starts it from the real press.
  const DRAG_THRESHOLD = 4
  let press = null
  let swallowClick = false

  const regionOf = (target) => {
    const element = target instanceof Element ? target : target && target.parentElement
    if (!element) return ''
    return getComputedStyle(element).getPropertyValue('--app-region').trim()
  }

  window.addEventListener(
    'mousedown',
    (event) => {
      press = null
      swallowClick = false
      if (event.button !== 0 || !event.isTrusted) return
      if (regionOf(event.target) === 'drag') press = { x: event.clientX, y: event.clientY }
    },
    true,
  )
  window.addEventListener(
    'mousemove',
    (event) => {
      if (!press) return
      if ((event.buttons & 1) === 0) {
        press = null
        return
      }
      const dx = event.clientX - press.x
      const dy = event.clientY - press.y
      if (Math.abs(dx) < DRAG_THRESHOLD && Math.abs(dy) < DRAG_THRESHOLD) return
      press = null
      // The host ends the press for the page once the window moves; the
      // click that release would make is not the user's.
      swallowClick = true
      send({ kind: 'drag' }).catch(() => {})
    },
    true,
  )
  window.addEventListener(
    'mouseup',
    (event) => {
      if (event.button === 0) press = null
    },
    true,
  )
  window.addEventListener(
    'click',
    (event) => {
      if (!swallowClick) return
      swallowClick = false
      event.stopImmediatePropagation()
      event.preventDefault()
    },
    true,
  )
})()
