// Attachments of a message: their links, pictures, file rows and the page's one player.

import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { api, baseFetch, isApiError } from '../../core/api';
import { reserveExternal, saveWithDialog } from '../../core/desktop';
import { useFormat } from '../../core/i18n';
import { Button, Icon, IconButton, toast } from '../../kit';
import { inboxKeys } from '../data/keys';
import type { Attachment } from '../data/types';
import { useMessageText } from './messages';
import { attachmentState, frameRatio, variantsOf, waveformBars } from './rules';

export const LINK_STALE_MS = 240_000;
export const LINK_DROP_MS = 300_000;

export interface Where {
  pid: string;
  cid: string;
  messageId: string;
}

type LinkMode = 'preview' | 'inline' | 'download';

async function fetchLink(where: Where, attachmentId: string, variant: string, mode: LinkMode): Promise<string> {
  const answer = await api.messaging.attachment_link({
    project_id: where.pid, conversation_id: where.cid, message_id: where.messageId, attachment_id: attachmentId, variant,
    ...(mode === 'download' ? { inline: false } : { inline: true }),
  });
  return String(answer?.url ?? '');
}

const linkKey = (where: Where, attachmentId: string, variant: string, mode: LinkMode) =>
  mode === 'preview' ? inboxKeys.link(where.pid, where.messageId, attachmentId, variant)
    : [...inboxKeys.link(where.pid, where.messageId, attachmentId, variant), mode];

/** A short-lived address of an attachment's variant; asked only for ready attachments that have it. */
export function useLink(where: Where, attachment: Attachment, variant: string, enabled = true) {
  const ready = attachmentState(attachment.state) === 'ready' && variantsOf(attachment).includes(variant);
  return useQuery({
    queryKey: linkKey(where, attachment.id, variant, 'preview'),
    queryFn: () => fetchLink(where, attachment.id, variant, 'preview'),
    enabled: enabled && ready,
    staleTime: LINK_STALE_MS,
    gcTime: LINK_DROP_MS,
    retry: false,
  });
}

const linkOnce = (qc: QueryClient, where: Where, attachment: Attachment, variant: string, mode: LinkMode) =>
  qc.fetchQuery({ queryKey: linkKey(where, attachment.id, variant, mode), queryFn: () => fetchLink(where, attachment.id, variant, mode), staleTime: LINK_STALE_MS, gcTime: LINK_DROP_MS, retry: false });

/** Opens an attachment's original (the opener reserved before the request) or saves it under its name. */
export function useOpenFile(where: Where) {
  const qc = useQueryClient();
  const t = useMessageText();
  return useCallback(async (attachment: Attachment, open: boolean) => {
    const reserved = open ? reserveExternal() : null;
    try {
      const url = await linkOnce(qc, where, attachment, 'original', open ? 'inline' : 'download');
      if (reserved) {
        await reserved.open(url);
        return;
      }
      const response = await baseFetch(url);
      if (!response.ok) throw new Error(`status ${response.status}`);
      const blob = await response.blob();
      const name = typeof attachment.file_name === 'string' && attachment.file_name !== '' ? attachment.file_name : t.t('file.name');
      await saveWithDialog({ name, data: new Blob([blob], { type: typeof attachment.mime === 'string' ? attachment.mime : blob.type }) });
    } catch (error) {
      reserved?.cancel();
      toast.error(t.t(isApiError(error, 'conflict') ? 'fileGone' : 'file.unavailable'));
    }
  }, [qc, where, t]);
}

function NotReady({ state }: { state: unknown }) {
  const t = useMessageText();
  const s = attachmentState(state);
  return <div className="msg-file-state">{t.t(s === 'pending' ? 'file.pending' : s === 'failed' ? 'file.failed' : 'file.expired')}</div>;
}

export function Picture({ where, attachment, round }: { where: Where; attachment: Attachment; round?: boolean }) {
  const t = useMessageText();
  const format = useFormat();
  const open = useOpenFile(where);
  const variants = variantsOf(attachment);
  const video = attachment.kind === 'video' || attachment.kind === 'video_note';
  const variant = video ? 'poster' : variants.includes('preview') ? 'preview' : 'original';
  const link = useLink(where, attachment, variant);
  const [failed, setFailed] = useState(false);
  const retried = useRef(false);
  if (attachmentState(attachment.state) !== 'ready') return <NotReady state={attachment.state} />;
  const ratio = round ? 1 : frameRatio(attachment.width, attachment.height);
  const onError = () => {
    // A link that went stale is asked for once more; a second failure is final.
    if (!retried.current) {
      retried.current = true;
      void link.refetch();
      return;
    }
    setFailed(true);
  };
  const duration = typeof attachment.duration_ms === 'number' ? format.duration(Math.round(attachment.duration_ms / 1000)) : null;
  return (
    <button type="button" className={`msg-picture${round ? ' msg-picture-round' : ''}`} style={{ aspectRatio: String(ratio) }}
      aria-label={typeof attachment.file_name === 'string' && attachment.file_name ? attachment.file_name : t.t(video ? 'kind.video' : 'kind.photo')}
      onClick={() => void open(attachment, true)}>
      {failed || link.isError ? <span className="msg-picture-error">{t.t('file.unavailable')}</span>
        : link.data ? <img src={link.data} alt="" onError={onError} draggable={false} /> : <span className="msg-picture-wait" />}
      {video && <span className="msg-play-mark" aria-hidden />}
      {video && duration && <span className="msg-duration">{duration}</span>}
    </button>
  );
}

export function FileRow({ where, attachment }: { where: Where; attachment: Attachment }) {
  const t = useMessageText();
  const format = useFormat();
  const open = useOpenFile(where);
  const name = typeof attachment.file_name === 'string' && attachment.file_name !== '' ? attachment.file_name : t.t('file.name');
  const ready = attachmentState(attachment.state) === 'ready';
  return (
    <div className="msg-file">
      <Icon name="paperclip" size={18} />
      <div className="msg-file-text">
        <span className="msg-file-name" title={name}>{name}</span>
        {ready ? (
          <span className="msg-file-meta">
            {[typeof attachment.size === 'number' ? format.bytes(attachment.size) : null, typeof attachment.mime === 'string' ? attachment.mime : null].filter(Boolean).join(' · ')}
          </span>
        ) : <NotReady state={attachment.state} />}
      </div>
      {ready && (
        <>
          <Button size="sm" variant="ghost" onPress={() => void open(attachment, true)}>{t.t('file.open')}</Button>
          <IconButton icon="download" size="sm" label={t.t('file.download')} onPress={() => void open(attachment, false)} />
        </>
      )}
    </div>
  );
}

// One player for the page: starting a track pauses the one playing.
let playing: HTMLAudioElement | null = null;
const playingListeners = new Set<() => void>();
function setPlaying(audio: HTMLAudioElement | null): void {
  if (playing && playing !== audio) playing.pause();
  playing = audio;
  for (const listener of [...playingListeners]) listener();
}
const subscribePlaying = (listener: () => void) => {
  playingListeners.add(listener);
  return () => {
    playingListeners.delete(listener);
  };
};

export function Player({ where, attachment, label, deniedText }: { where: Where; attachment: Attachment; label?: string; deniedText?: string }) {
  const t = useMessageText();
  const qc = useQueryClient();
  const audio = useRef<HTMLAudioElement | null>(null);
  const current = useSyncExternalStore(subscribePlaying, () => playing);
  const [position, setPosition] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const retried = useRef(false);
  const variant = variantsOf(attachment).includes('voice') ? 'voice' : 'original';
  const isPlaying = current !== null && current === audio.current && !current.paused;

  useEffect(() => () => {
    if (audio.current) {
      audio.current.pause();
      if (playing === audio.current) setPlaying(null);
    }
  }, []);

  if (attachmentState(attachment.state) !== 'ready') return <NotReady state={attachment.state} />;

  const start = async (fresh = false) => {
    setError(null);
    try {
      if (!audio.current || fresh) {
        setLoading(true);
        // The link is asked for only now, at the first play.
        if (fresh) await qc.invalidateQueries({ queryKey: linkKey(where, attachment.id, variant, 'preview') });
        const url = await linkOnce(qc, where, attachment, variant, 'preview');
        const element = audio.current ?? new Audio();
        element.src = url;
        element.ontimeupdate = () => setPosition(element.currentTime);
        element.onended = () => {
          setPosition(null);
          setPlaying(null);
        };
        element.onerror = () => {
          // A failed playback asks for a fresh link once before giving up.
          if (!retried.current) {
            retried.current = true;
            void start(true);
          } else {
            setError(t.t('file.unavailable'));
            setPlaying(null);
          }
        };
        audio.current = element;
      }
      setPlaying(audio.current);
      await audio.current.play();
      setPlaying(audio.current);
    } catch (failure) {
      if (isApiError(failure, 'permission_denied') && deniedText) setError(deniedText);
      else if (!(failure instanceof DOMException && failure.name === 'AbortError')) setError(t.t('file.unavailable'));
    } finally {
      setLoading(false);
    }
  };

  const toggle = () => {
    if (isPlaying) {
      audio.current!.pause();
      setPlaying(null);
    } else void start();
  };

  const values = Array.isArray(attachment.waveform) ? (attachment.waveform as unknown[]).filter((v): v is number => typeof v === 'number') : [];
  const bars = waveformBars(values);
  const duration = typeof attachment.duration_ms === 'number' ? attachment.duration_ms / 1000 : null;
  const clock = position !== null ? position : duration;
  const name = typeof attachment.file_name === 'string' && attachment.file_name !== '' ? attachment.file_name
    : t.t(attachment.kind === 'voice' ? 'player.voice' : 'player.audio');
  return (
    <div className={`msg-player${bars.length > 0 ? '' : ' msg-player-named'}`} aria-label={label ?? name} role="group">
      <button type="button" className={`msg-play${isPlaying ? ' msg-play-on' : ''}`} aria-busy={loading}
        aria-label={t.t(isPlaying ? 'player.pause' : 'player.play')} onClick={toggle}><span aria-hidden /></button>
      {bars.length > 0 ? (
        <span className="msg-wave" aria-hidden>
          {bars.map((height, i) => <span key={i} style={{ height: `${Math.round(height * 100)}%` }} />)}
        </span>
      ) : <span className="msg-player-name">{name}</span>}
      {clock !== null && <span className="msg-clock">{minutesSeconds(clock)}</span>}
      {error && <span className="msg-file-state" role="alert">{error}</span>}
    </div>
  );
}

export function minutesSeconds(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}
