// The card stage: the focused route below.
export { Stage as default } from '../../core/navigation/context';
