// What a screen reader is told without being asked: short messages at the
// moments the countdown changes phase, never its seconds. The root view owns
// the one polite live region (it outlives both views); any view may add a
// message through useAnnounce.
import { inject, provide, ref, type InjectionKey, type Ref } from 'vue'
import type { TimerPhase } from './stores/timer'

/** The message for a change of phase; none when nothing changed. */
export function phaseMessage(before: TimerPhase | undefined, now: TimerPhase): string | null {
  if (before === undefined || before === now) return null
  switch (now) {
    case 'running':
      return '已开始'
    case 'paused':
      return '已暂停'
    case 'finished':
      return '专注时间结束'
    case 'idle':
      return '已重置'
  }
}

export interface Spoken {
  id: number
  text: string
}

type Announce = (text: string) => void

const ANNOUNCE: InjectionKey<Announce> = Symbol('announce')

// The region is a log: each message is a new line, so two messages in one
// turn (a finish and the automatic restart) are both read, in order. Older
// lines are dropped; a removal is not read out.
const KEPT = 3

/** For the root view: the lines of the live region, and the function that
 *  adds one, also handed to every view below it. */
export function provideLiveRegion(): { spoken: Ref<Spoken[]>; announce: Announce } {
  const spoken = ref<Spoken[]>([])
  let next = 0
  const announce: Announce = (text) => {
    spoken.value = [...spoken.value.slice(1 - KEPT), { id: next++, text }]
  }
  provide(ANNOUNCE, announce)
  return { spoken, announce }
}

/** Adds a message to the page's live region; does nothing outside the root view. */
export function useAnnounce(): Announce {
  return inject(ANNOUNCE, () => {})
}
