import { AppRoot } from '../core/navigation/AppRoot';

// Fonts come from the style sheets, so they are ready at once: the root renders straight away.
export default function RootLayout() {
  return <AppRoot />;
}
